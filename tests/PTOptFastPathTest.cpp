// The engine's fast path (frames on several threads, the exact reordering meter and every other
// shortcut) against its straightforward path: the same bytes for every file. A CI-sized choice of
// corpus files is walked; all of them when VARIVEZ_FULL_CORPUS is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "CorpusShare.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFile.h"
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

// Single images and animations with interlacing, transparency, every disposal method, local tables,
// a stream read with a deferred clear code and frames of many sizes.
const char* const kCiFiles[] = {
    "debian-apache2-icons/compressed.gif",   "debian-jquery-ui-docs/pbar-ani.gif",
    "debian-tk/anim.gif",                    "debian-wordpress/loader.gif",
    "gifsicle/012-framechange--rainbow.gif", "pillow/dispose_bgnd_transparency.gif",
    "pillow/dispose_prev.gif",               "pillow/comment_after_last_frame.gif",
    "debian-doc-demos/cava.gif",             "image-gif/issue-96-small-codesize.gif",
    nullptr,
};

std::vector<std::filesystem::path> FilesToWalk()
{
    return CorpusFilesToWalk(kCiFiles);
}

// What optimizing a scratch copy of a file gives: the engine's result, or the code of the error it
// passed out (a file whose frames cannot be written, such as one without any palette), and the
// bytes the file ends up with.
struct Outcome {
    std::uint32_t result = 0;
    std::uint32_t error = errNone;
    std::vector<std::uint8_t> bytes;
};

Outcome Optimized(OvTempDir& folder, const std::vector<std::uint8_t>& original, PTOptOptions options)
{
    const std::string path = folder.WriteBytes("copy.gif", original);
    RecordingHost host;
    PTOpt engine(host, options);
    Outcome outcome;
    outcome.error = ErrorCodeOf(
        [&] { outcome.result = engine.OptimizeGIFFile(path.c_str(), static_cast<std::uint32_t>(original.size())); });
    outcome.bytes = OvTempDir::ReadBytes(path);
    return outcome;
}

void ExpectSameOutcome(const Outcome& one, const Outcome& other)
{
    EXPECT_EQ(one.result, other.result);
    EXPECT_EQ(one.error, other.error);
    EXPECT_TRUE(one.bytes == other.bytes);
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
        const Outcome straightforwardOutcome = Optimized(folder, original, straightforward);
        ExpectSameOutcome(Optimized(folder, original, fast), straightforwardOutcome);
        ++compared;
        if (straightforwardOutcome.bytes != original) ++rewritten;
    }
    std::cout << "[ compared ] " << compared << " files, " << rewritten << " rewritten"
              << (FullCorpusWanted() ? " (whole corpus)" : " (CI share; VARIVEZ_FULL_CORPUS=1 for all)") << "\n";
    EXPECT_GT(rewritten, compared / 2);
}

// The same through the re-pass alone, which leaves a loaded palette as it is, with any gain taken.
std::vector<std::uint8_t> ReOptimized(OvTempDir& folder, const std::vector<std::uint8_t>& original, PTOptOptions options,
                                      std::uint32_t& result)
{
    const std::string path = folder.WriteBytes("copy.gif", original);
    RecordingHost host;
    PTOpt engine(host, options);
    result = engine.ReoptimizeGIFFile(path.c_str(), std::numeric_limits<std::uint32_t>::max(), true);
    return OvTempDir::ReadBytes(path);
}

// The transparent pick of the frame that WriteSingleFrame makes: which palette entries the opaque
// pixels use, and the index that marks the transparent ones.
struct PickCase {
    const char* name;
    std::uint32_t paletteSize;
    std::uint32_t firstOpaque;
    std::uint32_t opaqueCount;
    std::uint8_t transparentIndex;
};

// A 16 x 16 frame whose opaque pixels use the entries firstOpaque and on, each a different number of
// times, on a global palette; every third pixel after the first 64 is transparent. Written as it
// is, without the engine's preparation, so that the engine's write makes the transparent pick.
std::vector<std::uint8_t> WriteSingleFrame(OvTempDir& folder, const PickCase& c)
{
    OvColorTable palette(c.paletteSize);
    for (std::uint32_t i = 0; i < c.paletteSize; ++i)
        palette.SetColor(i, OvColor{std::uint8_t(2 * i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    OvIndexedImage image(16, 16, &palette);
    {
        const OvPixelLock lock(image);
        for (std::uint32_t p = 0; p < 256; ++p) {
            const bool transparent = p >= 64 && p % 3 == 0;
            lock.Row(p / 16)[p % 16] = transparent ? c.transparentIndex : std::uint8_t(c.firstOpaque + p % 64 % c.opaqueCount);
        }
    }
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->hasColorTable = true;
    global->colorCount = std::uint16_t(c.paletteSize);
    global->colorResolution = 8;
    global->colorTable.Assign(palette);
    OvGIFFrameInfo info;
    info.width = info.height = 16;
    info.hasColorTable = false;
    info.hasControl = info.hasTransparency = true;
    info.transparentIndex = c.transparentIndex;
    const std::string path = folder.Path("made.gif");
    OvGIFFile file;
    file.SetPath(path.c_str());
    file.SetScreenSize(16, 16);
    file.SetGlobalInfo(std::move(global));
    file.SetFrameCount(1);
    file.Open(OvFile::ModeWrite, 1, 0);
    file.WriteFrame(image, info);
    file.Close();
    return OvTempDir::ReadBytes(path);
}

// The fast path writes the measured stream, the straightforward one prepares and encodes the frames
// again for the file, as the engine always did. Every way of picking the transparent index must
// leave a prepared frame as the second preparation finds it.
TEST(PTOptFastPath, EveryTransparentPickSurvivesASecondPreparation)
{
    const PickCase cases[] = {
        {"a free entry", 4, 1, 3, 9},
        {"every entry of a 64-entry table in use: the rarest color is merged away", 64, 0, 64, 200},
        {"64 colors in use fill a table of 128: the free entry is merged", 128, 1, 64, 100},
        {"every entry in use, room for one more", 8, 0, 8, 9},
    };
    OvTempDir folder;
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> original = WriteSingleFrame(folder, c);
        PTOptOptions fast;
        fast.frameThreads = 2;
        PTOptOptions straightforward;
        straightforward.straightforward = true;
        std::uint32_t fastResult = 0, straightforwardResult = 0;
        const std::vector<std::uint8_t> fastBytes = ReOptimized(folder, original, fast, fastResult);
        EXPECT_EQ(fastBytes, ReOptimized(folder, original, straightforward, straightforwardResult));
        EXPECT_EQ(fastResult, straightforwardResult);
        EXPECT_EQ(fastResult, fastBytes.size());
        EXPECT_NE(fastBytes, original);
    }
}

// Many-frame animations, with and without transparency, come out the same whether they are loaded,
// reordered and written on one thread or on several.
TEST(PTOptFastPath, ThreadCountDoesNotChangeTheBytes)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    OvTempDir folder;
    for (const char* name : {"gifsicle/001-transexpand--x.gif", "giflib/fire.gif"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> original = OvTempDir::ReadBytes((std::filesystem::path(VARIVEZ_CORPUS_DIR) / name).string());
        PTOptOptions oneThread;
        oneThread.frameThreads = 1;
        PTOptOptions severalThreads;
        severalThreads.frameThreads = 4;
        const Outcome oneOutcome = Optimized(folder, original, oneThread);
        ExpectSameOutcome(oneOutcome, Optimized(folder, original, severalThreads));
        EXPECT_NE(oneOutcome.bytes, original);
    }
}

// A long screen recording in small: full frames of a fixed picture in which a square wanders, and
// now and then a small frame that is restored to background or to what was there before, some with
// transparency; all on one global table.
std::unique_ptr<OvAnimation> LongRecording(std::uint32_t frameCount)
{
    constexpr std::uint32_t kScreen = 32, kSquare = 6, kPopup = 10;
    OvColorTable palette(16);
    for (std::uint8_t i = 0; i < 16; ++i) palette.SetColor(i, OvColor{std::uint8_t(i * 16), std::uint8_t(255 - i * 9), std::uint8_t(i * i)});
    std::vector<FrameSpec> frames(frameCount);
    for (std::uint32_t i = 0; i < frameCount; ++i) {
        FrameSpec& frame = frames[i];
        frame.table = palette;
        frame.delay = 4;
        if (i % 10 == 5 || i % 15 == 7) {
            frame.width = frame.height = kPopup;
            frame.left = std::uint16_t(i % 22);
            frame.top = std::uint16_t(i * 3 % 22);
            frame.disposal = i % 10 == 5 ? 2 : 3;
            frame.hasTransparency = true;
            frame.transparentIndex = 15;
            for (std::uint32_t p = 0; p < kPopup * kPopup; ++p) frame.pixels.push_back(p % kPopup < 2 ? 15 : std::uint8_t(9 + p / kPopup % 3));
            continue;
        }
        frame.width = frame.height = kScreen;
        frame.disposal = 1;
        const std::uint32_t squareX = i % (kScreen - kSquare), squareY = i / 7 % (kScreen - kSquare);
        for (std::uint32_t y = 0; y < kScreen; ++y) {
            for (std::uint32_t x = 0; x < kScreen; ++x) {
                const bool inSquare = x - squareX < kSquare && y - squareY < kSquare;
                frame.pixels.push_back(inSquare ? std::uint8_t(12 + i / 50 % 2) : std::uint8_t((x / 5 + y / 3) % 8));
            }
        }
    }
    return MakeAnimation(kScreen, kScreen, frames, &palette);
}

// The engine holds a batch of frames at a time: under a memory limit that the whole decoded
// animation exceeds, it reads the file again frame batch by frame batch and still writes the bytes of
// the whole animation worked on in memory. Without the limit the frames span two batches that are
// kept between the palette read and the transforming one.
TEST(PTOptFastPath, ALongAnimationUnderALoweredMemoryLimitGivesTheBytesOfTheWholeAnimation)
{
    constexpr std::uint32_t kFrames = 5000;
    OvTempDir folder;
    const std::string made = folder.Path("long.gif");
    WriteGIFAnimation(made.c_str(), *LongRecording(kFrames), OvColor{});
    const std::vector<std::uint8_t> original = OvTempDir::ReadBytes(made);
    // Room for the screen and some forty frames, far below the decoded animation.
    const std::uint64_t limit = 41 * OvGIFFile::FrameBytes(32, 32);
    ASSERT_EQ(LoadGIFAnimation(made.c_str(), limit), nullptr);

    PTOptOptions straightforward;
    straightforward.straightforward = true;
    const Outcome whole = Optimized(folder, original, straightforward);
    ASSERT_LT(whole.bytes.size(), original.size());
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        PTOptOptions roomy;
        roomy.frameThreads = threads;
        ExpectSameOutcome(Optimized(folder, original, roomy), whole);
        PTOptOptions limited = roomy;
        limited.memoryLimit = limit;
        ExpectSameOutcome(Optimized(folder, original, limited), whole);
    }
}

}  // namespace
