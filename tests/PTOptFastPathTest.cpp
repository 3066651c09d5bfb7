// The engine's fast path (frames on several threads, the exact reordering meter and every other
// shortcut) against its straightforward path: the same bytes for every file. A CI-sized choice of
// corpus files is walked; all of them when VARIVEZ_FULL_CORPUS is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvErrorOf.h"
#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptParallel.h"
#include "PTOptTestSupport.h"

namespace {

struct ParallelCase {
    std::uint32_t count;
    unsigned threads;
};

class ForEachInParallelTest : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ForEachInParallelTest, CallsEveryIndexExactlyOnce)
{
    const ParallelCase c = GetParam();
    std::vector<std::atomic<int>> calls(c.count);
    ForEachInParallel(c.count, c.threads, [&calls](std::uint32_t i) { ++calls[i]; });
    for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(CountsAndThreads, ForEachInParallelTest,
                         ::testing::Values(ParallelCase{0, 4}, ParallelCase{1, 4}, ParallelCase{2, 1},
                                           ParallelCase{3, 8}, ParallelCase{1000, 0}, ParallelCase{1000, 3}));

TEST(ForEachInParallel, ThrowsTheErrorAPlainLoopWouldHaveMetFirst)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        std::vector<std::atomic<int>> calls(400);
        const auto work = [&calls](std::uint32_t i) {
            ++calls[i];
            if (i == 377) throw OV_ERROR(errBadData);
            if (i == 123) throw OV_ERROR(errBadValue);
        };
        EXPECT_EQ(ErrorCodeOf([&] { ForEachInParallel(400, threads, work); }), std::uint32_t{errBadValue}) << threads << " threads";
        // Every index before the failing one was worked, as in a plain loop.
        for (std::uint32_t i = 0; i < 123; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    }
}

bool FullCorpusWanted()
{
    return std::getenv("VARIVEZ_FULL_CORPUS") != nullptr;
}

// Single images and animations with interlacing, transparency, every disposal method, local tables,
// a stream read with a deferred clear code and frames of many sizes.
const char* const kCiFiles[] = {
    "debian-apache2-icons/compressed.gif",   "debian-jquery-ui-docs/pbar-ani.gif",
    "debian-tk/anim.gif",                    "debian-wordpress/loader.gif",
    "gifsicle/012-framechange--rainbow.gif", "pillow/dispose_bgnd_transparency.gif",
    "pillow/dispose_prev.gif",               "pillow/comment_after_last_frame.gif",
    "debian-doc-demos/cava.gif",             "image-gif/issue-96-small-codesize.gif",
};

std::vector<std::filesystem::path> FilesToWalk()
{
    const std::filesystem::path corpus(VARIVEZ_CORPUS_DIR);
    std::vector<std::filesystem::path> files;
    if (!FullCorpusWanted()) {
        for (const char* name : kCiFiles) files.push_back(corpus / name);
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The file optimized in a scratch copy with the given options; the bytes it ends up with.
std::vector<std::uint8_t> Optimized(OvTempDir& folder, const std::vector<std::uint8_t>& original, PTOptOptions options,
                                    std::uint32_t& result)
{
    const std::string path = folder.WriteBytes("copy.gif", original);
    RecordingHost host;
    PTOpt engine(host, options);
    result = engine.OptimizeGIFFile(path.c_str(), static_cast<std::uint32_t>(original.size()));
    return OvTempDir::ReadBytes(path);
}

TEST(PTOptFastPath, GivesTheBytesOfTheStraightforwardPath)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    OvTempDir folder;
    std::size_t compared = 0, rewritten = 0;
    for (const std::filesystem::path& file : FilesToWalk()) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> original = OvTempDir::ReadBytes(file.string());
        PTOptOptions fast;
        fast.frameThreads = 3;  // more threads than this machine may have cores: any order must do
        PTOptOptions straightforward;
        straightforward.straightforward = true;
        std::uint32_t fastResult = 0, straightforwardResult = 0;
        const std::vector<std::uint8_t> fastBytes = Optimized(folder, original, fast, fastResult);
        const std::vector<std::uint8_t> straightforwardBytes = Optimized(folder, original, straightforward, straightforwardResult);
        EXPECT_EQ(fastResult, straightforwardResult);
        EXPECT_TRUE(fastBytes == straightforwardBytes);
        ++compared;
        if (straightforwardBytes != original) ++rewritten;
    }
    std::cout << "[ compared ] " << compared << " files, " << rewritten << " rewritten"
              << (FullCorpusWanted() ? " (whole corpus)" : " (CI share; VARIVEZ_FULL_CORPUS=1 for all)") << "\n";
    EXPECT_GT(rewritten, compared / 2);
}

}  // namespace
