// Compositing frames onto the logical screen as web browsers show them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "GifTestFiles.h"
#include "OvErrorOf.h"
#include "OvCode/OvColorTable.h"
#include "OvCode/OvCompositor.h"
#include "OvCode/OvGIFScreen.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// Index 0 red, 1 green, 2 blue; index 3 lies beyond the palette.
const OvColorTable& Palette()
{
    static const OvColorTable table = [] {
        OvColorTable colors(3);
        colors.SetColor(0, OvColor{255, 0, 0});
        colors.SetColor(1, OvColor{0, 255, 0});
        colors.SetColor(2, OvColor{0, 0, 255});
        return colors;
    }();
    return table;
}

// A frame whose indices live in the test: width * height of them.
struct Frame {
    std::int64_t left;
    std::int64_t top;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> indices;
    std::uint32_t disposal = 0;
    int transparentIndex = -1;

    OvCompositeFrame View() const
    {
        OvCompositeFrame frame;
        frame.left = left;
        frame.top = top;
        frame.width = width;
        frame.height = height;
        frame.indices = indices.data();
        frame.rowBytes = width;
        frame.palette = &Palette();
        frame.hasTransparency = transparentIndex >= 0;
        frame.transparentIndex = std::uint8_t(transparentIndex < 0 ? 0 : transparentIndex);
        frame.disposal = disposal;
        return frame;
    }
};

std::vector<Rgba> Screen(const std::vector<std::uint8_t>& pixels)
{
    std::vector<Rgba> screen(pixels.size() / 4);
    for (std::size_t i = 0; i < screen.size(); ++i) {
        screen[i] = {pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]};
    }
    return screen;
}

std::vector<Rgba> Shown(OvCompositor& compositor, const std::vector<Frame>& frames)
{
    for (const Frame& frame : frames) compositor.Draw(frame.View());
    return Screen(compositor.Pixels());
}

TEST(OvCompositorTest, ScreenStartsTransparentAndFrameDrawsOnlyItsArea)
{
    OvCompositor compositor(3, 1);
    EXPECT_EQ(Screen(compositor.Pixels()), (std::vector<Rgba>{kClear, kClear, kClear}));
    EXPECT_EQ(Shown(compositor, {{1, 0, 1, 1, {2}}}), (std::vector<Rgba>{kClear, kBlue, kClear}));
}

// Screen of three pixels: red all over (kept), then green on the middle pixel with the disposal under
// test, then blue on the last pixel. What the middle pixel shows under the blue frame is the disposal.
struct DisposalCase {
    std::uint32_t disposal;
    Rgba middleAfterNextFrame;
};

class OvCompositorDisposalTest : public testing::TestWithParam<DisposalCase> {};

TEST_P(OvCompositorDisposalTest, NextFrameSeesTheDisposedArea)
{
    const DisposalCase& c = GetParam();
    OvCompositor compositor(3, 1);
    Shown(compositor, {{0, 0, 3, 1, {0, 0, 0}}});
    // The disposal is carried out only once the next frame comes: the frame itself shows in full.
    EXPECT_EQ(Shown(compositor, {{1, 0, 1, 1, {1}, c.disposal}}), (std::vector<Rgba>{kRed, kGreen, kRed}));
    EXPECT_EQ(Shown(compositor, {{2, 0, 1, 1, {2}}}), (std::vector<Rgba>{kRed, c.middleAfterNextFrame, kBlue}));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, OvCompositorDisposalTest,
                         testing::Values(DisposalCase{0, kGreen}, DisposalCase{1, kGreen}, DisposalCase{2, kClear},
                                         DisposalCase{3, kRed}, DisposalCase{4, kRed}, DisposalCase{5, kGreen},
                                         DisposalCase{6, kGreen}, DisposalCase{7, kGreen}));

TEST(OvCompositorTest, RestoringTheFirstFrameGivesBackTheTransparentScreen)
{
    OvCompositor compositor(2, 1);
    EXPECT_EQ(Shown(compositor, {{0, 0, 2, 1, {0, 1}, 3}, {1, 0, 1, 1, {2}}}), (std::vector<Rgba>{kClear, kBlue}));
}

TEST(OvCompositorTest, RestoreAfterRestoreGoesBackToTheScreenBeforeEach)
{
    // Red kept; green over the left pixel restored; blue over both restored: red shows again.
    OvCompositor compositor(2, 1);
    const std::vector<Rgba> shown =
        Shown(compositor, {{0, 0, 2, 1, {0, 0}}, {0, 0, 1, 1, {1}, 3}, {0, 0, 2, 1, {2, 2}, 3}, {1, 0, 1, 1, {0}}});
    EXPECT_EQ(shown, (std::vector<Rgba>{kRed, kRed}));
}

TEST(OvCompositorTest, TransparentIndexLeavesWhatIsBelow)
{
    OvCompositor compositor(3, 1);
    Frame over{0, 0, 3, 1, {1, 2, 1}};
    over.transparentIndex = 1;
    EXPECT_EQ(Shown(compositor, {{0, 0, 3, 1, {0, 0, 0}}, over}), (std::vector<Rgba>{kRed, kBlue, kRed}));
    // A transparent frame on the empty screen leaves it transparent there.
    OvCompositor empty(3, 1);
    EXPECT_EQ(Shown(empty, {over}), (std::vector<Rgba>{kClear, kBlue, kClear}));
}

TEST(OvCompositorTest, IndexBeyondThePaletteShowsOpaqueBlack)
{
    OvCompositor compositor(2, 1);
    EXPECT_EQ(Shown(compositor, {{0, 0, 2, 1, {3, 0}}}), (std::vector<Rgba>{kBlack, kRed}));
}

TEST(OvCompositorTest, FramesPartlyOffTheScreenAreClipped)
{
    // A 2x2 frame (rows: red green / blue red) at (-1, 1) on a 2x2 screen: only its top-right pixel,
    // green, lands on the screen at (0, 1).
    OvCompositor left(2, 2);
    EXPECT_EQ(Shown(left, {{-1, 1, 2, 2, {0, 1, 2, 0}}}), (std::vector<Rgba>{kClear, kClear, kGreen, kClear}));
    // The same frame at (1, -1): its bottom-left pixel, blue, lands at (1, 0).
    OvCompositor right(2, 2);
    EXPECT_EQ(Shown(right, {{1, -1, 2, 2, {0, 1, 2, 0}}}), (std::vector<Rgba>{kClear, kBlue, kClear, kClear}));
    // Wholly off the screen: nothing drawn, and its disposal touches nothing.
    OvCompositor outside(2, 2);
    const std::vector<Rgba> shown =
        Shown(outside, {{0, 0, 2, 2, {0, 0, 0, 0}}, {5, 5, 2, 2, {1, 1, 1, 1}, 2}, {0, 0, 1, 1, {2}}});
    EXPECT_EQ(shown, (std::vector<Rgba>{kBlue, kRed, kRed, kRed}));
}

TEST(OvCompositorTest, ClearingAClippedFrameClearsOnlyItsPartOnTheScreen)
{
    OvCompositor compositor(2, 2);
    const std::vector<Rgba> shown =
        Shown(compositor, {{0, 0, 2, 2, {0, 0, 0, 0}}, {1, 1, 3, 3, std::vector<std::uint8_t>(9, 1), 2}, {0, 0, 1, 1, {2}}});
    EXPECT_EQ(shown, (std::vector<Rgba>{kBlue, kRed, kRed, kClear}));
}

// Files: the decoder's rows in display order and the control block that counts.

std::vector<Rgba> FirstFrameOf(const gif_test::Bytes& bytes)
{
    const gif_test::TempFile file(bytes);
    OvGIFScreen screen(file.Path());
    EXPECT_TRUE(screen.NextFrame());
    return Screen(screen.Pixels());
}

// Global entry i is (i, 2i, 3i).
constexpr Rgba Entry(std::uint8_t i) { return {i, std::uint8_t(2 * i), std::uint8_t(3 * i), 255}; }

TEST(OvGIFScreenTest, InterlacedRowsShowInDisplayOrder)
{
    // Indices 0, 1, 2, 3 in stream order: rows 0, 2, 1, 3 when interlaced.
    const auto plain = gif_test::GifBuilder().Header(1, 4, 4).Descriptor(0, 0, 1, 4).Pixels0123().Trailer().bytes;
    const auto interlaced = gif_test::GifBuilder().Header(1, 4, 4).Descriptor(0, 0, 1, 4, 0x40).Pixels0123().Trailer().bytes;
    EXPECT_EQ(FirstFrameOf(plain), (std::vector<Rgba>{Entry(0), Entry(1), Entry(2), Entry(3)}));
    EXPECT_EQ(FirstFrameOf(interlaced), (std::vector<Rgba>{Entry(0), Entry(2), Entry(1), Entry(3)}));
}

TEST(OvGIFScreenTest, LastControlBlockBeforeTheImageCounts)
{
    // The first block makes index 0 transparent, the second does not.
    const auto bytes = gif_test::GifBuilder().Header(2, 2, 4).Control(0x01, 0, 0).Control(0x00, 7, 0).Image2x2().Trailer().bytes;
    EXPECT_EQ(FirstFrameOf(bytes), (std::vector<Rgba>{Entry(0), Entry(1), Entry(2), Entry(3)}));
}

TEST(OvGIFScreenTest, FramesComeOneAtATimeWithTheirDelays)
{
    // Frame 1 fills the 2x2 screen and is cleared; frame 2 draws index 0 at (1, 1) with a delay of 9.
    const auto bytes = gif_test::GifBuilder()
                           .Header(2, 2, 4)
                           .Control(0x08, 5, 0).Image2x2()
                           .Control(0x00, 9, 0).Image1x1(1, 1)
                           .Trailer()
                           .bytes;
    const gif_test::TempFile file(bytes);
    OvGIFScreen screen(file.Path());
    ASSERT_EQ(screen.FrameCount(), 2u);
    ASSERT_TRUE(screen.NextFrame());
    EXPECT_EQ(screen.Delay(), 5);
    ASSERT_TRUE(screen.NextFrame());
    EXPECT_EQ(screen.Delay(), 9);
    EXPECT_EQ(Screen(screen.Pixels()), (std::vector<Rgba>{kClear, kClear, kClear, Entry(0)}));
    EXPECT_FALSE(screen.NextFrame());
    screen.Rewind();
    ASSERT_TRUE(screen.NextFrame());
    EXPECT_EQ(Screen(screen.Pixels()), (std::vector<Rgba>{Entry(0), Entry(1), Entry(2), Entry(3)}));
}

} // namespace

// The screen is claimed against the limit before it is made: a huge declared screen is refused,
// not allocated.
TEST(OvGIFScreenTest, ScreenBeyondTheMemoryLimitIsRefusedBeforeItIsMade)
{
    const auto bytes = gif_test::GifBuilder().Header(65535, 65535, 4).Image2x2().Trailer().bytes;
    const gif_test::TempFile file(bytes);
    EXPECT_EQ(ErrorCodeOf([&] { OvGIFScreen screen(file.Path()); }), std::uint32_t{errOutOfMemory});
    // 2 x 2 RGBA pixels and as much kept for a restore: 32 bytes.
    const auto small = gif_test::GifBuilder().Header(2, 2, 4).Image2x2().Trailer().bytes;
    const gif_test::TempFile smallFile(small);
    EXPECT_EQ(ErrorCodeOf([&] { OvGIFScreen screen(smallFile.Path(), 0, 31); }), std::uint32_t{errOutOfMemory});
    EXPECT_EQ(ErrorCodeOf([&] { OvGIFScreen screen(smallFile.Path(), 0, 32); }), std::uint32_t{errNone});
}
