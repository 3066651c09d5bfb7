// The engine with the best LZW coding against its default: the same decisions, so giflib reads the
// same screen, tables, frames and extensions from both results, and the best coding's result is
// never larger. A CI-sized choice of corpus files is walked; all of them when VARIVEZ_FULL_CORPUS
// is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CorpusShare.h"
#include "GifLibReader.h"
#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptTestSupport.h"

#ifdef VARIVEZ_HAVE_GIFLIB

namespace {

using Bytes = std::vector<std::uint8_t>;

// Animations with differenced frames, transparency and local tables, a photo, interlacing.
const char* const kCiFiles[] = {
    "debian-jquery-ui-docs/pbar-ani.gif", "debian-tk/anim.gif",      "gifsicle/012-framechange--rainbow.gif",
    "pillow/dispose_bgnd_transparency.gif", "debian-doc-demos/cava.gif", "image-gif/sample_big.gif",
    nullptr,
};

struct Result {
    std::uint32_t size = 0;
    Bytes bytes;
};

Result Optimized(OvTempDir& folder, const Bytes& original, OvLZWCoding coding, bool straightforward)
{
    const std::string path = folder.WriteBytes("copy.gif", original);
    RecordingHost host;
    PTOptOptions options;
    options.coding = coding;
    options.straightforward = straightforward;
    PTOpt engine(host, options);
    Result result;
    try {
        result.size = engine.OptimizeGIFFile(path.c_str(), static_cast<std::uint32_t>(original.size()));
    } catch (OvErrorCode) {
        // A file the engine cannot read or write stays as it was, with either coding.
        result.size = static_cast<std::uint32_t>(original.size());
    }
    result.bytes = OvTempDir::ReadBytes(path);
    return result;
}

void ExpectSameFrames(const giflib_view::Gif& best, const giflib_view::Gif& greedy)
{
    ASSERT_EQ(best.ok, greedy.ok);
    EXPECT_EQ(best.screenWidth, greedy.screenWidth);
    EXPECT_EQ(best.screenHeight, greedy.screenHeight);
    EXPECT_EQ(best.backgroundIndex, greedy.backgroundIndex);
    EXPECT_EQ(best.globalTable, greedy.globalTable);
    ASSERT_EQ(best.frames.size(), greedy.frames.size());
    for (std::size_t i = 0; i < best.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const giflib_view::Frame& b = best.frames[i];
        const giflib_view::Frame& g = greedy.frames[i];
        EXPECT_EQ((std::vector<int>{b.left, b.top, b.width, b.height}), (std::vector<int>{g.left, g.top, g.width, g.height}));
        EXPECT_EQ(b.interlaced, g.interlaced);
        EXPECT_EQ(b.palette, g.palette);
        EXPECT_TRUE(b.indices == g.indices);
        ASSERT_EQ(b.extensionsBefore.size(), g.extensionsBefore.size());
        for (std::size_t e = 0; e < b.extensionsBefore.size(); ++e) EXPECT_EQ(b.extensionsBefore[e].Joined(), g.extensionsBefore[e].Joined());
    }
}

TEST(PTOptBestCoding, SamePixelsAsTheDefaultInNoMoreBytes)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    OvTempDir folder;
    for (const std::filesystem::path& file : CorpusFilesToWalk(kCiFiles)) {
        SCOPED_TRACE(file.string());
        const Bytes original = OvTempDir::ReadBytes(file.string());
        const Result greedy = Optimized(folder, original, OvLZWCoding::greedy, false);
        const Result best = Optimized(folder, original, OvLZWCoding::best, false);
        EXPECT_EQ(best.size, best.bytes.size());
        EXPECT_LE(best.bytes.size(), greedy.bytes.size());
        ExpectSameFrames(giflib_view::Slurp(best.bytes), giflib_view::Slurp(greedy.bytes));
    }
}

// The straightforward path encodes the animation it holds with the same coding, to the same bytes.
TEST(PTOptBestCoding, StraightforwardPathGivesTheSameBytes)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    OvTempDir folder;
    for (const char* const* name = kCiFiles; *name != nullptr; ++name) {
        SCOPED_TRACE(*name);
        const Bytes original = OvTempDir::ReadBytes((std::filesystem::path(VARIVEZ_CORPUS_DIR) / *name).string());
        const Result fast = Optimized(folder, original, OvLZWCoding::best, false);
        const Result straightforward = Optimized(folder, original, OvLZWCoding::best, true);
        EXPECT_EQ(fast.size, straightforward.size);
        EXPECT_TRUE(fast.bytes == straightforward.bytes);
    }
}

}  // namespace

#endif
