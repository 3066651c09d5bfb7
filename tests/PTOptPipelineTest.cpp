// The engine's passes on small files: when a file is rewritten, backed up and measured, what
// survives a rewrite, and which failures leave the file alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "GifLibReader.h"
#include "GifTestFiles.h"
#include "OvErrorOf.h"
#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptTestSupport.h"

namespace {

// Passed as the file's current size when only measuring. Any rewrite is smaller than this, so the
// call returns the rewritten size.
constexpr std::uint32_t kUnknownSize = std::numeric_limits<std::uint32_t>::max();

std::uint32_t FileSizeOf(const std::string& path)
{
    // The whole file is read only to count its bytes; the test files are small enough for the
    // 32-bit cast.
    return static_cast<std::uint32_t>(OvTempDir::ReadBytes(path).size());
}

std::string WriteAnimationFile(const OvTempDir& folder, const std::string& name, OvAnimation& animation)
{
    const std::string path = folder.Path(name);
    // Written with a default-constructed OvColor as the background.
    WriteGIFAnimation(path.c_str(), animation, OvColor{});
    return path;
}

// A 1 x 1 GIF whose only pixel has index 0, with a two-entry global table when one is given.
std::vector<std::uint8_t> TinyGif(bool withGlobalTable, std::uint8_t backgroundIndex)
{
    // "GIF89a" signature, then the screen width and height of 1 as little-endian 16-bit words.
    std::vector<std::uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    // Packed byte 0x80 sets the global-table flag with size bits 0, which means 2 entries. It is
    // followed by the background index and a zero aspect byte.
    bytes.insert(bytes.end(), {std::uint8_t(withGlobalTable ? 0x80 : 0x00), backgroundIndex, 0});
    // Entry 0 is (10,20,30) and entry 1 is (40,50,60), so background index 1 reads as (40,50,60)
    // and index 2 falls past the table.
    if (withGlobalTable) bytes.insert(bytes.end(), {10, 20, 30, 40, 50, 60});
    // Image descriptor; without a global table the frame brings a two-entry local table.
    bytes.insert(bytes.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, std::uint8_t(withGlobalTable ? 0x00 : 0x80)});
    if (!withGlobalTable) bytes.insert(bytes.end(), {1, 1, 1, 2, 2, 2});
    // Minimum code size 2; codes clear (4), 0, end (5) in 3 bits each, least significant bit first.
    bytes.insert(bytes.end(), {2, 2, 0x44, 0x01, 0, 0x3B});
    return bytes;
}

// Two 8 x 8 frames in two colors with delays, a loop count and a long comment the engine drops.
std::unique_ptr<OvAnimation> CommentedAnimation()
{
    const OvColorTable table = TableOf({{200, 0, 0}, {0, 0, 200}});
    std::vector<std::uint8_t> stripes(64), checks(64);
    for (std::uint32_t i = 0; i < 64; ++i) {
        // stripes alternates index 0 and 1 by row; checks alternates by the parity of row plus
        // column.
        stripes[i] = std::uint8_t((i / 8) % 2);
        checks[i] = std::uint8_t((i / 8 + i % 8) % 2);
    }
    auto animation = MakeAnimation(8, 8, {FrameSpec{.width = 8, .height = 8, .pixels = stripes, .table = table, .delay = 7},
                                          FrameSpec{.width = 8, .height = 8, .pixels = checks, .table = table, .delay = 9}},
                                   &table);
    GIFGlobalInfoOf(*animation).hasLoopCount = true;
    GIFGlobalInfoOf(*animation).loopCount = 3;
    // A 300-byte comment is large enough that dropping it makes the rewrite smaller than the
    // written file.
    AddComment(*animation, std::string(300, 'c'));
    return animation;
}

struct LoopBlock {
    std::string_view identifier;
    int loopCount;
};

// Three 2 x 2 frames with delays whose loop count stands in the given application blocks, in order,
// and a comment, so that the engine's rewrite is sure to be smaller.
std::vector<std::uint8_t> LoopingAnimation(const std::vector<LoopBlock>& loopBlocks)
{
    gif_test::GifBuilder builder;
    builder.Header(2, 2, 4);
    for (const LoopBlock& block : loopBlocks) {
        // Each application extension is written as introducer 0x21 and label 0xFF, then block size
        // 11 and the identifier. A three-byte sub-block follows, starting with 1 and the 16-bit
        // loop count, then the zero terminator.
        builder.Raw({0x21, 0xFF, 11}).Text(block.identifier).Raw({3, 1}).Word(block.loopCount).Raw({0});
    }
    // A comment extension (label 0xFE) that the rewrite drops, which guarantees a gain.
    builder.Extension(0xFE, {"made by an old animation tool"});
    for (int frame = 0; frame < 3; ++frame) builder.Control(0x04, 10 + frame, 0).Image2x2();
    return builder.Trailer().bytes;
}

// host is declared before engine, so it is constructed first and still alive when engine takes it
// in its initializer. Each test gets its own host, engine and temporary folder.
class PTOptPipelineTest : public ::testing::Test {
protected:
    RecordingHost host;
    PTOpt engine{host};
    OvTempDir folder;
};

TEST_F(PTOptPipelineTest, FilesThatAreNoGIFOrHaveNoFramesAreLeftAlone)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"not a GIF", {'h', 'e', 'l', 'l', 'o'}},
        {"no frames", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = folder.WriteBytes("file.gif", test.bytes);
        EXPECT_EQ(LoadGIFAnimation(path.c_str()), nullptr);
        // When the file cannot be loaded, the call returns the size it was handed and neither
        // writes nor backs up.
        EXPECT_EQ(engine.OptimizeGIFFile(path.c_str(), 1234), 1234u);
        EXPECT_EQ(OvTempDir::ReadBytes(path), test.bytes);
    }
    EXPECT_EQ(LoadGIFAnimation(folder.Path("missing.gif").c_str()), nullptr);
    EXPECT_TRUE(host.backups.empty());
}

// The background color each frame reports comes from the global table at the background index. It
// falls back to black when the index is past the two declared entries or when there is no global
// table.
TEST_F(PTOptPipelineTest, BackgroundColorIsTheGlobalEntryAtTheBackgroundIndexOrBlack)
{
    const struct {
        const char* name;
        bool withGlobalTable;
        std::uint8_t backgroundIndex;
        OvColor expected;
    } cases[] = {
        {"inside the table", true, 1, {40, 50, 60}},
        {"beyond the declared table", true, 2, {0, 0, 0}},
        {"no global table", false, 1, {0, 0, 0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = folder.WriteBytes("tiny.gif", TinyGif(test.withGlobalTable, test.backgroundIndex));
        const auto animation = LoadGIFAnimation(path.c_str());
        ASSERT_NE(animation, nullptr);
        ASSERT_EQ(animation->Count(), 1u);
        EXPECT_EQ(GIFFrameAt(*animation, 0).GetBackground(), test.expected);
    }
}

TEST_F(PTOptPipelineTest, FullPassGainRewritesTheFileOnceBackedUpWithoutComments)
{
    auto original = CommentedAnimation();
    const std::string path = WriteAnimationFile(folder, "anim.gif", *original);
    const std::uint32_t oldSize = FileSizeOf(path);

    // The file's own size is handed in, so only a strictly smaller rewrite replaces it.
    const std::uint32_t result = engine.OptimizeGIFFile(path.c_str(), oldSize);

    EXPECT_LT(result, oldSize);
    EXPECT_EQ(result, FileSizeOf(path));
    // Exactly one backup, of this path, so the rewrite backs up once even when several passes run.
    EXPECT_EQ(host.backups, std::vector<std::string>{path});
    const auto rewritten = LoadGIFAnimation(path.c_str());
    ASSERT_NE(rewritten, nullptr);
    ASSERT_EQ(rewritten->Count(), 2u);
    const OvGIFGlobalInfo& global = GIFGlobalInfoOf(*rewritten);
    EXPECT_EQ(global.comments.Count(), 0u);
    EXPECT_TRUE(global.hasLoopCount);
    EXPECT_EQ(global.loopCount, 3);
    EXPECT_EQ(GIFFrameInfoOf(GIFFrameAt(*rewritten, 0)).delay, 7);
    EXPECT_EQ(GIFFrameInfoOf(GIFFrameAt(*rewritten, 1)).delay, 9);
#ifdef VARIVEZ_HAVE_GIFLIB
    const giflib_view::Gif gif = giflib_view::Slurp(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_TRUE(gif.hasGlobalTable);
    for (const auto& frame : gif.frames) {
        EXPECT_FALSE(frame.hasLocalTable);
        // 0xFE is the comment label; no comment may remain before any frame or after the last one.
        for (const auto& extension : frame.extensionsBefore) EXPECT_NE(extension.label, 0xFE);
    }
    for (const auto& extension : gif.extensionsAfterLastFrame) EXPECT_NE(extension.label, 0xFE);
    // The first frame shows the stripes in the original colors: red rows, then blue rows.
    const auto colorAt = [&](std::size_t pixel) {
        const std::size_t index = gif.frames[0].indices.at(pixel);
        // The palette is a flat run of RGB bytes, so entry index starts at byte 3 * index. Pixel 0
        // lies in row 0 (red) and pixel 8 in row 1 (blue).
        return OvColor{gif.frames[0].palette.at(3 * index), gif.frames[0].palette.at(3 * index + 1),
                       gif.frames[0].palette.at(3 * index + 2)};
    };
    EXPECT_EQ(colorAt(0), (OvColor{200, 0, 0}));
    EXPECT_EQ(colorAt(8), (OvColor{0, 0, 200}));
#endif
}

TEST_F(PTOptPipelineTest, LoopFromEitherLoopingBlockIsWrittenBackAsNETSCAPE20)
{
    const struct {
        const char* name;
        std::vector<LoopBlock> loopBlocks;
        int loopCount;
    } cases[] = {
        {"ANIMEXTS1.0 only", {{"ANIMEXTS1.0", 5}}, 5},
        {"NETSCAPE2.0, then ANIMEXTS1.0", {{"NETSCAPE2.0", 2}, {"ANIMEXTS1.0", 0x107}}, 0x107},
        {"ANIMEXTS1.0, then NETSCAPE2.0", {{"ANIMEXTS1.0", 0x107}, {"NETSCAPE2.0", 2}}, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<std::uint8_t> original = LoopingAnimation(test.loopBlocks);
        const std::string path = folder.WriteBytes("looping.gif", original);

        ASSERT_LT(engine.OptimizeGIFFile(path.c_str(), std::uint32_t(original.size())), original.size());

        const auto rewritten = LoadGIFAnimation(path.c_str());
        ASSERT_NE(rewritten, nullptr);
        EXPECT_EQ(rewritten->Count(), 3u);
        EXPECT_TRUE(GIFGlobalInfoOf(*rewritten).hasLoopCount);
        EXPECT_EQ(GIFGlobalInfoOf(*rewritten).loopCount, test.loopCount);
#ifdef VARIVEZ_HAVE_GIFLIB
        // giflib sees the same loop before and after; the one application block left is the usual
        // looping block.
        const giflib_view::Gif before = giflib_view::Slurp(original);
        const giflib_view::Gif after = giflib_view::Slurp(path);
        ASSERT_TRUE(before.ok);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.frames.size(), 3u);
        EXPECT_EQ(giflib_view::LoopCount(before), test.loopCount);
        EXPECT_EQ(giflib_view::LoopCount(after), test.loopCount);
        std::vector<giflib_view::Extension> applications = giflib_view::AllExtensions(after);
        // Only application extensions (label 0xFF) are kept, so exactly one looping block must
        // remain after the rewrite.
        std::erase_if(applications, [](const giflib_view::Extension& extension) { return extension.label != 0xFF; });
        ASSERT_EQ(applications.size(), 1u);
        EXPECT_EQ(applications[0].subBlocks, giflib_view::WrittenLoopBlock(test.loopCount).subBlocks);
#endif
    }
}

TEST_F(PTOptPipelineTest, MeasuredSizeEqualToTheFileSizeIsNoGain)
{
    auto original = CommentedAnimation();
    const std::string path = WriteAnimationFile(folder, "anim.gif", *original);
    const std::vector<std::uint8_t> before = OvTempDir::ReadBytes(path);
    PTOpt measuring(host, {.dryRun = true});
    // A dry-run measurement of the re-pass alone, so the engine's later result can be set exactly
    // equal to it.
    const std::uint32_t measured = measuring.ReoptimizeGIFFile(path.c_str(), kUnknownSize, false);
    ASSERT_LT(measured, before.size());

    // Handed the measured size, the engine finds no strict gain and returns that size, leaving the
    // file and backups untouched.
    EXPECT_EQ(engine.ReoptimizeGIFFile(path.c_str(), measured, false), measured);
    EXPECT_EQ(OvTempDir::ReadBytes(path), before);
    EXPECT_TRUE(host.backups.empty());
}

// Four far-apart colors in a 64 x 64 pattern: unification adds black as a fifth global entry, which
// costs every code one more bit, while the re-pass keeps the four-entry table.
std::unique_ptr<OvAnimation> FourColorNoise()
{
    const OvColorTable table = TableOf({{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}});
    std::vector<std::uint8_t> pixels(64 * 64);
    std::uint32_t state = 12345;
    for (auto& pixel : pixels) {
        // A linear congruential step from a fixed seed, so the pattern is the same on every run.
        state = state * 1103515245u + 12345u;
        // Bits from 16 upward, reduced modulo 4, give indices 0 to 3 into the four-entry table.
        pixel = std::uint8_t((state >> 16) % 4);
    }
    auto animation = MakeAnimation(64, 64, {FrameSpec{.width = 64, .height = 64, .pixels = pixels, .table = table}}, &table);
    AddComment(*animation, "a comment only the re-pass can profit from");
    return animation;
}

TEST_F(PTOptPipelineTest, GainOnlyInTheRePassBacksUpThereOnce)
{
    auto original = FourColorNoise();
    const std::string path = WriteAnimationFile(folder, "noise.gif", *original);
    PTOpt measuring(host, {.dryRun = true});
    const std::uint32_t fullPassSize = measuring.OptimizeGIFFile(path.c_str(), kUnknownSize);
    // Measured in dry runs, the re-pass alone beats the full pass, and neither run backs anything
    // up.
    const std::uint32_t rePassSize = measuring.ReoptimizeGIFFile(path.c_str(), kUnknownSize, false);
    ASSERT_LT(rePassSize, fullPassSize);
    ASSERT_TRUE(host.backups.empty());

    // Handed the full pass's own size, the full pass finds no gain (equal is not smaller).
    EXPECT_EQ(engine.OptimizeGIFFile(path.c_str(), fullPassSize), rePassSize);
    // The re-pass wrote the file at its measured size and made the only backup.
    EXPECT_EQ(FileSizeOf(path), rePassSize);
    EXPECT_EQ(host.backups, std::vector<std::string>{path});
}

TEST_F(PTOptPipelineTest, DryRunMeasuresWithoutBackupOrWriting)
{
    auto original = CommentedAnimation();
    const std::string path = WriteAnimationFile(folder, "anim.gif", *original);
    const std::vector<std::uint8_t> before = OvTempDir::ReadBytes(path);
    struct stat statusBefore {};
    ASSERT_EQ(::stat(path.c_str(), &statusBefore), 0);

    PTOpt measuring(host, {.dryRun = true});
    const std::uint32_t dryResult = measuring.OptimizeGIFFile(path.c_str(), std::uint32_t(before.size()));

    EXPECT_LT(dryResult, before.size());
    EXPECT_EQ(OvTempDir::ReadBytes(path), before);
    struct stat statusAfter {};
    ASSERT_EQ(::stat(path.c_str(), &statusAfter), 0);
    // Both the seconds and nanoseconds of the modification time are compared, so even a
    // same-content rewrite would be caught.
    EXPECT_EQ(statusAfter.st_mtim.tv_sec, statusBefore.st_mtim.tv_sec);
    EXPECT_EQ(statusAfter.st_mtim.tv_nsec, statusBefore.st_mtim.tv_nsec);
    EXPECT_TRUE(host.backups.empty());
    // The real run writes what the dry run measured, or less after its re-pass.
    EXPECT_LE(engine.OptimizeGIFFile(path.c_str(), std::uint32_t(before.size())), dryResult);
}

TEST_F(PTOptPipelineTest, FailingTransformationLeavesTheFileAloneAndSkipsTheRePass)
{
    // The screen is too large to model, so differencing fails; the re-pass would have dropped the comment.
    // The loader's memory limit is raised so that the file itself is loaded.
    constexpr std::uint64_t kRoomForTheScreen = std::uint64_t(8) << 30;
    auto original = CommentedAnimation();
    // 65535 x 65535 is the largest screen a GIF's 16-bit fields can declare.
    original->SetSize(65535, 65535);
    const std::string path = WriteAnimationFile(folder, "huge.gif", *original);
    const std::vector<std::uint8_t> before = OvTempDir::ReadBytes(path);
    ASSERT_NE(LoadGIFAnimation(path.c_str(), kRoomForTheScreen), nullptr);
    PTOpt measuring(host, {.dryRun = true, .memoryLimit = kRoomForTheScreen});
    // Measured alone, the re-pass shrinks this file, so the unchanged file below can only come
    // from the failed transformation stopping the run before the re-pass.
    ASSERT_LT(measuring.ReoptimizeGIFFile(path.c_str(), std::uint32_t(before.size()), false), before.size());

    PTOpt roomy(host, {.memoryLimit = kRoomForTheScreen});
    // The failure is not passed out; the call returns the size it was handed.
    EXPECT_EQ(roomy.OptimizeGIFFile(path.c_str(), std::uint32_t(before.size())), before.size());
    EXPECT_EQ(OvTempDir::ReadBytes(path), before);
    EXPECT_TRUE(host.backups.empty());
}

TEST_F(PTOptPipelineTest, FailingBackupPassesOutAndTheFileIsNotWritten)
{
    auto original = CommentedAnimation();
    const std::string path = WriteAnimationFile(folder, "anim.gif", *original);
    const std::vector<std::uint8_t> before = OvTempDir::ReadBytes(path);
    host.failBackup = true;

    // The backup failure comes out of the call as errGeneral, and since the file stays as it was,
    // the backup is taken before anything is written.
    EXPECT_EQ(ErrorCodeOf([&] { engine.OptimizeGIFFile(path.c_str(), std::uint32_t(before.size())); }), errGeneral);
    EXPECT_EQ(OvTempDir::ReadBytes(path), before);
}

TEST_F(PTOptPipelineTest, SingleImageKeepsItsPlacementUnlessAllowCropIsSet)
{
    const struct {
        const char* name;
        std::uint32_t allowCrop;
        std::uint16_t left, top, width, height;
    } cases[] = {
        {"crop not allowed", 0, 1, 2, 6, 4},
        {"crop allowed", 1, 3, 3, 2, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto original = BorderedSingleImage();
        const std::string path = WriteAnimationFile(folder, "single.gif", *original);
        // The host reports ALLOWCROP as a number, read for each case.
        host.numbers["ALLOWCROP"] = test.allowCrop;

        ASSERT_LT(engine.OptimizeGIFFile(path.c_str(), FileSizeOf(path)), 400u);

        const auto rewritten = LoadGIFAnimation(path.c_str());
        ASSERT_NE(rewritten, nullptr);
        const OvGIFFrameInfo& info = GIFFrameInfoOf(GIFFrameAt(*rewritten, 0));
        // Without crop, the frame keeps its placement of 6 x 4 at (1,2). With crop, it shrinks to
        // 2 x 2 at (3,3). The screen stays 10 x 10 either way.
        EXPECT_EQ(info.left, test.left);
        EXPECT_EQ(info.top, test.top);
        EXPECT_EQ(info.width, test.width);
        EXPECT_EQ(info.height, test.height);
        EXPECT_EQ(rewritten->GetWidth(), 10u);
        EXPECT_EQ(rewritten->GetHeight(), 10u);
    }
}

}  // namespace
