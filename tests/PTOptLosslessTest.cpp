// The engine's lossless pass: hand-made animations for each disposal method, transparency,
// interlacing, a frame partly off the screen, duplicate and unused palette entries and more than 256
// colors in all, then the corpus. Every result is read back by giflib and composited as browsers
// show it, frame by frame beside the original: not one pixel may differ. The safety net that keeps
// the original when a stream would differ is shown to fire on a broken stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorpusShare.h"
#include "GifLibReader.h"
#include "OvCode/OvCompositor.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"
#include "OvCode/OvGIFScreen.h"
#include "OvCode/OvIndexedImage.h"
#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptLossless.h"
#include "PTOptLosslessChoice.h"
#include "PTOptTestSupport.h"

#ifdef VARIVEZ_HAVE_GIFLIB

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kGraphicControl = 0xF9;

// One frame of a hand-made animation: where it lies, its pixels and its control fields. Without a
// table of its own it indexes the animation's global table.
struct LosslessFrame {
    int left = 0, top = 0, width = 1, height = 1;
    Bytes pixels;
    std::optional<OvColorTable> localTable;
    std::uint32_t disposal = 0;
    std::optional<std::uint8_t> transparentIndex;
    bool interlaced = false;
    std::uint16_t delay = 10;
};

struct LosslessAnimation {
    int width = 1, height = 1;
    std::optional<OvColorTable> globalTable;
    std::vector<LosslessFrame> frames;
    std::optional<std::uint16_t> loopCount = 0;
};

Bytes Written(const LosslessAnimation& animation)
{
    OvTempDir folder;
    const std::string path = folder.WriteBytes("original.gif", {});
    OvGIFFile file;
    file.SetPath(path);
    file.SetScreenSize(animation.width, animation.height);
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->colorResolution = 8;
    global->hasColorTable = animation.globalTable.has_value();
    if (animation.globalTable) global->colorTable.Assign(*animation.globalTable);
    global->hasLoopCount = animation.loopCount.has_value();
    global->loopCount = animation.loopCount.value_or(0);
    file.SetGlobalInfo(std::move(global));
    file.SetFrameCount(std::uint32_t(animation.frames.size()));
    file.Open(OvFile::ModeWrite, 1, 0);
    for (const LosslessFrame& frame : animation.frames) {
        const OvColorTable& table = frame.localTable ? *frame.localTable : *animation.globalTable;
        OvIndexedImage image(frame.width, frame.height, &table);
        {
            const OvPixelLock lock(image);
            for (int y = 0; y < frame.height; ++y) std::memcpy(lock.Row(y), frame.pixels.data() + y * frame.width, frame.width);
        }
        OvGIFFrameInfo info;
        info.left = std::uint16_t(frame.left);
        info.top = std::uint16_t(frame.top);
        info.width = std::uint16_t(frame.width);
        info.height = std::uint16_t(frame.height);
        info.hasColorTable = frame.localTable.has_value();
        if (frame.localTable) info.colorTable.Assign(*frame.localTable);
        info.interlaced = frame.interlaced;
        info.hasControl = true;
        info.delay = frame.delay;
        info.disposal = frame.disposal;
        info.hasTransparency = frame.transparentIndex.has_value();
        info.transparentIndex = frame.transparentIndex.value_or(0);
        file.WriteFrame(image, info);
    }
    file.Close();
    return OvTempDir::ReadBytes(path);
}

// The last graphic control block before a frame, as giflib hands it over.
std::optional<Bytes> ControlOf(const giflib_view::Frame& frame)
{
    std::optional<Bytes> control;
    for (const giflib_view::Extension& extension : frame.extensionsBefore) {
        if (extension.label == kGraphicControl && extension.Joined().size() >= 4) control = extension.Joined();
    }
    return control;
}

// The screens giflib's frames show one after the other, composited as browsers do, and the delays.
struct Shown {
    std::vector<Bytes> screens;
    std::vector<int> delays;
};

Shown ShownByGiflib(const giflib_view::Gif& gif)
{
    OvCompositor compositor(gif.screenWidth, gif.screenHeight);
    Shown shown;
    for (const giflib_view::Frame& frame : gif.frames) {
        OvColorTable palette{std::uint32_t(frame.palette.size() / 3)};
        for (std::uint32_t i = 0; i < palette.GetCount(); ++i) {
            palette.SetColor(i, OvColor{frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]});
        }
        OvCompositeFrame composite;
        composite.left = frame.left;
        composite.top = frame.top;
        composite.width = std::uint32_t(frame.width);
        composite.height = std::uint32_t(frame.height);
        composite.indices = frame.indices.data();
        composite.rowBytes = std::size_t(frame.width);
        composite.palette = &palette;
        const std::optional<Bytes> control = ControlOf(frame);
        if (control) {
            composite.disposal = ((*control)[0] >> 2) & 7;
            composite.hasTransparency = ((*control)[0] & 1) != 0;
            composite.transparentIndex = (*control)[3];
        }
        compositor.Draw(composite);
        shown.screens.push_back(compositor.Pixels());
        shown.delays.push_back(control ? (*control)[1] | (*control)[2] << 8 : 0);
    }
    return shown;
}

// The lossless pass on a copy of original: the engine's result and the bytes the copy ends with.
struct Outcome {
    std::uint32_t result = 0;
    Bytes bytes;
    std::size_t backups = 0;
};

Outcome OptimizedLosslessly(const Bytes& original, unsigned threads = 1)
{
    OvTempDir folder;
    const std::string path = folder.WriteBytes("copy.gif", original);
    RecordingHost host;
    PTOptOptions options;
    options.lossless = true;
    options.frameThreads = threads;
    PTOpt engine(host, options);
    Outcome outcome;
    outcome.result = engine.OptimizeGIFFile(path.c_str(), std::uint32_t(original.size()));
    outcome.bytes = OvTempDir::ReadBytes(path);
    outcome.backups = host.backups.size();
    return outcome;
}

// The lossless pass's stream for original, however large.
Bytes LosslessStream(const Bytes& original, unsigned threads)
{
    OvTempDir folder;
    const std::string path = folder.WriteBytes("original.gif", original);
    PTOptStreamedResult result = MeasureLosslessStreamed(path.c_str(), UINT32_MAX, PTOptStreamedSettings{OvGIFFile::kDefaultMemoryLimit, threads});
    EXPECT_EQ(result.outcome, PTOptStreamedResult::measured);
    return std::move(result.stream);
}

// What giflib shows of the result is what it shows of the original, frame by frame and delay by
// delay, on a screen of the same size with the same loop count.
void ExpectSameShown(const Bytes& original, const Bytes& result)
{
    const giflib_view::Gif before = giflib_view::Slurp(original);
    const giflib_view::Gif after = giflib_view::Slurp(result);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.screenWidth, before.screenWidth);
    EXPECT_EQ(after.screenHeight, before.screenHeight);
    EXPECT_EQ(giflib_view::LoopCount(after), giflib_view::LoopCount(before));
    const Shown shownBefore = ShownByGiflib(before);
    const Shown shownAfter = ShownByGiflib(after);
    EXPECT_EQ(shownAfter.delays, shownBefore.delays);
    ASSERT_EQ(shownAfter.screens.size(), shownBefore.screens.size());
    for (std::size_t i = 0; i < shownBefore.screens.size(); ++i) EXPECT_TRUE(shownAfter.screens[i] == shownBefore.screens[i]) << "frame " << i;
}

// The engine's rules on top: the result is the file's size, never larger than the original, and
// a file made smaller was backed up once.
void ExpectSmallerOrKept(const Bytes& original, const Outcome& outcome)
{
    EXPECT_EQ(outcome.result, outcome.bytes.size());
    EXPECT_LE(outcome.bytes.size(), original.size());
    EXPECT_EQ(outcome.backups, outcome.bytes.size() < original.size() ? 1u : 0u);
    if (outcome.bytes.size() == original.size()) {
        EXPECT_TRUE(outcome.bytes == original);
    }
}

OvColorTable Colors(int count, int seed)
{
    OvColorTable table{std::uint32_t(count)};
    for (int i = 0; i < count; ++i) table.SetColor(std::uint32_t(i), OvColor{std::uint8_t(i), std::uint8_t(seed), std::uint8_t(i * 7 + seed)});
    return table;
}

// A frame of width by height whose pixel (x, y) is pixel(x, y).
template <class Pixel>
LosslessFrame FrameOf(int left, int top, int width, int height, Pixel pixel)
{
    LosslessFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame.pixels.push_back(std::uint8_t(pixel(x, y)));
    return frame;
}

// A 24 by 16 screen: a patterned background of colors 0 to 3, then a 6 by 5 sprite of color 4 and 5
// that moves right by 4 pixels a frame, its frames disposed of with disposal.
LosslessAnimation MovingSprite(std::uint32_t disposal)
{
    LosslessAnimation animation;
    animation.width = 24;
    animation.height = 16;
    animation.globalTable = Colors(8, 1);
    animation.frames.push_back(FrameOf(0, 0, 24, 16, [](int x, int y) { return (x / 3 + y / 2) % 4; }));
    for (int step = 0; step < 4; ++step) {
        LosslessFrame sprite = FrameOf(2 + 4 * step, 5, 6, 5, [](int x, int y) { return (x + y) % 2 ? 4 : 5; });
        sprite.disposal = disposal;
        animation.frames.push_back(sprite);
    }
    return animation;
}

// Interlaced frames on a 12 by 9 screen; the second one reaches past its bottom right corner when
// offScreen is set.
LosslessAnimation Interlaced(bool offScreen)
{
    LosslessAnimation animation;
    animation.width = 12;
    animation.height = 9;
    animation.globalTable = Colors(8, 4);
    animation.frames.push_back(FrameOf(0, 0, 12, 9, [](int x, int y) { return (x * y) % 5; }));
    animation.frames.back().interlaced = true;
    animation.frames.push_back(FrameOf(offScreen ? 8 : 5, offScreen ? 5 : 3, 7, 6, [](int x, int y) { return 5 + (x + y) % 3; }));
    animation.frames.back().interlaced = true;
    return animation;
}

struct LosslessCase {
    const char* name;
    LosslessAnimation animation;
};

std::vector<LosslessCase> HandMadeCases()
{
    std::vector<LosslessCase> cases;
    for (std::uint32_t disposal : {0u, 1u, 2u, 3u}) {
        cases.push_back({"moving sprite", MovingSprite(disposal)});
    }
    {
        // Whole-screen frames that differ in a few pixels only: the frames are cut and the
        // unchanged pixels made transparent.
        LosslessAnimation animation;
        animation.width = 20;
        animation.height = 12;
        animation.globalTable = Colors(4, 2);
        for (int step = 0; step < 4; ++step) {
            animation.frames.push_back(FrameOf(0, 0, 20, 12, [step](int x, int y) { return (x == 3 + step && y > 2) ? 3 : (x + y) % 2; }));
        }
        cases.push_back({"whole frames, small changes", animation});
    }
    {
        // A transparent hole that later frames fill and open again: pixels return to transparent,
        // which only a disposal can do.
        LosslessAnimation animation;
        animation.width = 10;
        animation.height = 10;
        animation.globalTable = Colors(4, 3);
        LosslessFrame ring = FrameOf(0, 0, 10, 10, [](int x, int y) { return (x > 2 && x < 7 && y > 2 && y < 7) ? 3 : 1; });
        ring.transparentIndex = 3;
        ring.disposal = 2;
        animation.frames.push_back(ring);
        animation.frames.push_back(FrameOf(0, 0, 10, 10, [](int, int) { return 2; }));
        animation.frames.back().disposal = 2;
        animation.frames.push_back(ring);
        cases.push_back({"transparency cleared by disposal", animation});
    }
    cases.push_back({"interlaced", Interlaced(false)});
    {
        // Local tables of the same colors in other orders, with duplicates and unused entries: one
        // global table does for all.
        LosslessAnimation animation;
        animation.width = 8;
        animation.height = 8;
        const OvColorTable colors = Colors(4, 5);
        OvColorTable reversed(8);
        for (std::uint32_t i = 0; i < 8; ++i) reversed.SetColor(i, colors.ColorOrBlack(3 - i % 4));
        animation.frames.push_back(FrameOf(0, 0, 8, 8, [](int x, int y) { return (x + y) % 4; }));
        animation.frames.back().localTable = colors;
        animation.frames.push_back(FrameOf(2, 2, 4, 4, [](int x, int) { return x + 4; }));
        animation.frames.back().localTable = reversed;
        cases.push_back({"local tables of the same colors", animation});
    }
    {
        // Three frames of 200 colors each, 600 in all: local tables stay.
        LosslessAnimation animation;
        animation.width = 20;
        animation.height = 10;
        for (int seed = 0; seed < 3; ++seed) {
            animation.frames.push_back(FrameOf(0, 0, 20, 10, [seed](int x, int y) { return (y * 20 + x + seed) % 200; }));
            animation.frames.back().localTable = Colors(200, 10 + seed);
        }
        cases.push_back({"more than 256 colors in all", animation});
    }
    {
        // Frames that change nothing still count, with their delays.
        LosslessAnimation animation;
        animation.width = 6;
        animation.height = 4;
        animation.globalTable = Colors(2, 6);
        animation.loopCount.reset();
        for (std::uint16_t delay : {5, 7, 9}) {
            animation.frames.push_back(FrameOf(0, 0, 6, 4, [](int x, int) { return x % 2; }));
            animation.frames.back().delay = delay;
        }
        cases.push_back({"unchanged frames, no loop block", animation});
    }
    {
        // Every pixel transparent in every frame: nothing is shown, yet a table must be written.
        LosslessAnimation animation;
        animation.width = 5;
        animation.height = 3;
        animation.globalTable = Colors(2, 7);
        for (int step = 0; step < 2; ++step) {
            animation.frames.push_back(FrameOf(0, 0, 5, 3, [](int, int) { return 1; }));
            animation.frames.back().transparentIndex = 1;
        }
        cases.push_back({"nothing visible", animation});
    }
    return cases;
}

TEST(PTOptLossless, HandMadeAnimationsShowTheSamePixelsInEveryFrame)
{
    for (const LosslessCase& c : HandMadeCases()) {
        const Bytes original = Written(c.animation);
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", disposal " + std::to_string(c.animation.frames.back().disposal) + ", " +
                         std::to_string(threads) + " threads");
            ExpectSameShown(original, LosslessStream(original, threads));
        }
    }
}

// Where the frames' colors allow it the result has one global table and no local one; with more than
// 256 colors every frame keeps a table of its own.
TEST(PTOptLossless, OneGlobalTableWhenAllColorsFit)
{
    for (const LosslessCase& c : HandMadeCases()) {
        const std::string name = c.name;
        if (name != "local tables of the same colors" && name != "more than 256 colors in all") continue;
        SCOPED_TRACE(name);
        const giflib_view::Gif after = giflib_view::Slurp(LosslessStream(Written(c.animation), 1));
        ASSERT_TRUE(after.ok);
        const bool fits = name == "local tables of the same colors";
        EXPECT_EQ(after.hasGlobalTable, fits);
        // Four distinct colors, and a spare entry for transparency: no more than 8 entries.
        if (fits) {
            EXPECT_LE(after.globalTable.size(), 8u * 3);
        }
        for (const giflib_view::Frame& frame : after.frames) EXPECT_EQ(frame.hasLocalTable, !fits);
    }
}

// The reader refuses a frame that reaches past the screen, so such a file is left as it is.
TEST(PTOptLossless, AFramePartlyOffTheScreenLeavesTheFileAsItIs)
{
    const Bytes original = Written(Interlaced(true));
    const Outcome outcome = OptimizedLosslessly(original);
    EXPECT_EQ(outcome.result, original.size());
    EXPECT_TRUE(outcome.bytes == original);
    EXPECT_EQ(outcome.backups, 0u);
}

// Found by fuzzing: a 65313 x 17931 screen without any frame made the pass ask for its RGBA pixels
// (4.7 GB) before anything was checked. It is refused by the memory limit and the file left alone.
TEST(PTOptLossless, AHugeScreenIsRefusedByTheMemoryLimitBeforeItIsMade)
{
    const Bytes original{0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x21, 0xff, 0x0b, 0x46, 0x17, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x3b, 0x00, 0x63, 0x46, 0x38, 0x37};
    const Outcome outcome = OptimizedLosslessly(original);
    EXPECT_EQ(outcome.result, original.size());
    EXPECT_TRUE(outcome.bytes == original);
    EXPECT_EQ(outcome.backups, 0u);
}

// The moving sprite is cut to what changes: after the background, no frame covers the whole screen.
TEST(PTOptLossless, FramesAreCutToWhatChanges)
{
    const giflib_view::Gif after = giflib_view::Slurp(LosslessStream(Written(MovingSprite(1)), 1));
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.frames.size(), 5u);
    for (std::size_t i = 1; i < after.frames.size(); ++i) EXPECT_LT(after.frames[i].width * after.frames[i].height, 24 * 16) << i;
}

// The safety net: a stream that shows anything else than the original is caught, whether a color,
// a pixel's visibility or the frame count differs.
TEST(PTOptLossless, TheCheckCatchesAStreamThatShowsOtherPixels)
{
    const Bytes original = Written(MovingSprite(2));
    OvTempDir folder;
    const std::string path = folder.WriteBytes("original.gif", original);
    const Bytes stream = LosslessStream(original, 1);
    EXPECT_TRUE(ShowsSameAsOriginal(path.c_str(), stream, OvGIFFile::kDefaultMemoryLimit));
    EXPECT_TRUE(ShowsSameAsOriginal(path.c_str(), original, OvGIFFile::kDefaultMemoryLimit));

    ASSERT_TRUE(giflib_view::Slurp(stream).hasGlobalTable);
    Bytes recolored = stream;
    recolored[13] ^= 0x40;  // the first global entry's red
    EXPECT_FALSE(ShowsSameAsOriginal(path.c_str(), recolored, OvGIFFile::kDefaultMemoryLimit));
    // One frame more.
    LosslessAnimation longer = MovingSprite(2);
    longer.frames.push_back(longer.frames.back());
    EXPECT_FALSE(ShowsSameAsOriginal(path.c_str(), Written(longer), OvGIFFile::kDefaultMemoryLimit));
    const Bytes truncated(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2));
    EXPECT_FALSE(ShowsSameAsOriginal(path.c_str(), truncated, OvGIFFile::kDefaultMemoryLimit));
}

// The choice of pixels that may be either: the others keep their index, these take their color or
// the transparent index, and a run of them over an unchanged area stays transparent.
TEST(PTOptLosslessChoice, KeepsFixedPixelsAndGivesEitherPixelsOneOfTheirTwoValues)
{
    std::vector<std::uint8_t> indices;
    std::vector<bool> either;
    for (int i = 0; i < 3000; ++i) {
        indices.push_back(std::uint8_t((i * 7 + i / 13) % 6));
        either.push_back(i % 5 < 3);
    }
    std::vector<std::uint8_t> chosen = indices;
    ChooseEitherPixels(chosen, either, 7, 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (either[i]) {
            EXPECT_TRUE(chosen[i] == indices[i] || chosen[i] == 7) << i;
        } else {
            EXPECT_EQ(chosen[i], indices[i]) << i;
        }
    }
    std::vector<std::uint8_t> unchangedArea(40, 2);
    ChooseEitherPixels(unchangedArea, std::vector<bool>(40, true), 3, 2);
    EXPECT_EQ(unchangedArea, std::vector<std::uint8_t>(40, 3));
}

// Animations and single images with every disposal method, transparency, interlacing, local tables,
// more than 256 colors, a deferred clear code and frames partly off the screen.
const char* const kCiFiles[] = {
    "debian-apache2-icons/compressed.gif",      "debian-jquery-ui-docs/pbar-ani.gif", "debian-tk/anim.gif",
    "debian-wordpress/loader.gif",              "gifsicle/012-framechange--rainbow.gif", "pillow/dispose_bgnd_transparency.gif",
    "pillow/dispose_prev.gif",                  "pillow/comment_after_last_frame.gif", "image-gif/issue-96-small-codesize.gif",
    "gifsicle/001-transexpand--x.gif",          "pillow/iss634.gif",                  "giflib/fire.gif",
    nullptr,
};


// Whether the project's reader reads every frame of the file.
bool ReaderTakes(const std::string& path)
{
    try {
        OvGIFScreen screen(path);
        while (screen.NextFrame()) {
        }
    } catch (const OvErrorCode&) {
        return false;
    }
    return true;
}

// Every file both giflib and the reader take gets a stream, whatever its size, which shows what the
// original shows; the engine then keeps the smaller of the two.
TEST(PTOptLossless, CorpusFilesShowTheSamePixelsInEveryFrame)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    std::size_t compared = 0, smaller = 0;
    for (const std::filesystem::path& file : CorpusFilesToWalk(kCiFiles)) {
        SCOPED_TRACE(file.string());
        const Bytes original = OvTempDir::ReadBytes(file.string());
        if (!giflib_view::Slurp(original).ok || !ReaderTakes(file.string())) continue;
        ExpectSameShown(original, LosslessStream(original, 2));
        const Outcome outcome = OptimizedLosslessly(original, 2);
        ExpectSmallerOrKept(original, outcome);
        ExpectSameShown(original, outcome.bytes);
        ++compared;
        if (outcome.bytes.size() < original.size()) ++smaller;
    }
    std::cout << "[ compared ] " << compared << " files, " << smaller << " smaller"
              << (FullCorpusWanted() ? " (whole corpus)" : " (CI share; VARIVEZ_FULL_CORPUS=1 for all)") << "\n";
    EXPECT_GT(smaller, compared / 2);
}

}  // namespace

#endif
