// GIF frame: an indexed image and its transparency mask kept in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFrame.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvPixelLoopTestSupport.h"

namespace {

using Pixels = std::vector<std::uint8_t>;
// One flag per pixel, row by row: true where the pixel is visible.
using Opacity = std::vector<bool>;

constexpr OvColor kRed{255, 0, 0};
constexpr OvColor kGreen{0, 255, 0};
constexpr OvColor kBlue{0, 0, 255};
constexpr OvColor kWhite{255, 255, 255};
constexpr OvColor kBackground{10, 20, 30};

template <class Call>
std::uint32_t ErrorOf(Call call)
{
    try {
        call();
    } catch (const OvErrorCode& error) {
        return error.GetCode();
    }
    return errNone;
}

OvColorTable Palette(const std::vector<OvColor>& colors)
{
    OvColorTable table(static_cast<std::uint32_t>(colors.size()));
    for (std::uint32_t i = 0; i < colors.size(); ++i) table.SetColor(i, colors[i]);
    return table;
}

// A gray ramp: entry i is (i, i, i).
OvColorTable GrayPalette(std::uint32_t count)
{
    OvColorTable table(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        table.SetColor(i, OvColor{level, level, level});
    }
    return table;
}

void WritePixels(OvIndexedImage& image, const Pixels& pixels)
{
    const OvPixelLock lock(image);
    std::copy(pixels.begin(), pixels.end(), lock.Base());
}

Pixels ReadPixels(const OvIndexedImage& image)
{
    const OvPixelLock lock(image);
    return Pixels(lock.Base(), lock.Base() + image.GetWidth() * image.GetHeight());
}

Opacity ReadOpacity(const OvBitmapImage& mask)
{
    Opacity opaque;
    const OvPixelLock lock(mask);
    for (std::uint32_t y = 0; y < mask.GetHeight(); ++y) {
        for (std::uint32_t x = 0; x < mask.GetWidth(); ++x) opaque.push_back(mask.LogicalValueAt(lock.Row(y), x));
    }
    return opaque;
}

// A mask as a frame makes them (polarity 1), with the given visible pixels.
std::unique_ptr<OvBitmapImage> MakeMask(std::uint32_t width, std::uint32_t height, const Opacity& opaque)
{
    auto mask = std::make_unique<OvBitmapImage>(width, height);
    mask->SetPolarity(1);
    const OvPixelLock lock(*mask);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // polarity 1: a stored 0 bit is visible
            OvBitmapImage::SetStoredBitAt(lock.Row(y), x, !opaque[y * width + x]);
        }
    }
    return mask;
}

// A decoded image as the GIF reader hands it over: pixels, palette and a frame info.
std::unique_ptr<OvIndexedImage> Decoded(std::uint32_t width, std::uint32_t height, const OvColorTable& palette,
                                        const Pixels& pixels, bool hasTransparency = false,
                                        std::uint8_t transparentIndex = 0)
{
    auto image = std::make_unique<OvIndexedImage>(width, height, &palette);
    WritePixels(*image, pixels);
    auto info = std::make_unique<OvGIFFrameInfo>();
    info->left = 7;
    info->top = 9;
    info->width = static_cast<std::uint16_t>(width);
    info->height = static_cast<std::uint16_t>(height);
    info->delay = 12;
    info->hasTransparency = hasTransparency;
    info->transparentIndex = transparentIndex;
    image->SetInfo(std::move(info));
    return image;
}

const OvGIFFrameInfo& InfoOf(const OvGIFFrame& frame)
{
    return dynamic_cast<const OvGIFFrameInfo&>(*frame.GetInfo());
}

// ---- Construction and the default frame info ----

TEST(OvGIFFrame, DefaultInfoHoldsTheValuesOfANewRecord)
{
    const OvGIFFrameInfo& info = OvGIFFrame::GetDefaultInfo();
    EXPECT_TRUE(info.hasColorTable);
    EXPECT_EQ(info.codeSize, 8);
    EXPECT_TRUE(info.hasControl);
    EXPECT_EQ(info.colorTable.GetCount(), 0u);
    EXPECT_EQ(info.left + info.top + info.width + info.height + info.delay + info.disposal, 0u);
    EXPECT_FALSE(info.hasTransparency || info.interlaced || info.sorted || info.userInput);
    EXPECT_EQ(info.transparentIndex, 0);
    EXPECT_EQ(&info, &OvGIFFrame::GetDefaultInfo());
}

TEST(OvGIFFrame, NewFrameIsOpaqueWithADefaultInfoOfItsSize)
{
    const OvGIFFrame frame(5, 3);
    EXPECT_EQ(frame.GetKind(), 0u);
    EXPECT_EQ(frame.GetWidth(), 5u);
    EXPECT_EQ(frame.GetHeight(), 3u);
    const OvBitmapImage& mask = frame.GetMask();
    EXPECT_EQ(mask.GetPolarity(), 1);
    EXPECT_EQ(mask.GetBackground(), 1u);
    EXPECT_EQ(ReadOpacity(mask), Opacity(15, true));
    EXPECT_FALSE(frame.HasTransparentPixels());

    const OvGIFFrameInfo& info = InfoOf(frame);
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.left + info.top, 0);
    EXPECT_TRUE(info.hasColorTable);
    EXPECT_TRUE(info.hasControl);
    EXPECT_FALSE(info.hasTransparency);
    EXPECT_TRUE(info.colorTable.Equals(frame.GetImage().GetColorTable()));
    EXPECT_EQ(frame.GetImage().GetColorTable().GetCount(), 1u);
}

TEST(OvGIFFrame, DecodedImageWithoutGIFInfoGetsTheDefaultWithItsPalette)
{
    const OvColorTable palette = Palette({kRed, kGreen});
    OvIndexedImage image(2, 1, &palette);
    WritePixels(image, {1, 0});
    const OvGIFFrame frame(image);
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{1, 0}));
    EXPECT_TRUE(InfoOf(frame).colorTable.Equals(palette));
    EXPECT_EQ(InfoOf(frame).width, 2);
    EXPECT_EQ(InfoOf(frame).codeSize, 8);
}

TEST(OvGIFFrame, DecodedTransparentIndexBecomesTheMask)
{
    const OvColorTable palette = Palette({kRed, kGreen, kBlue, kWhite});
    struct Case {
        bool hasTransparency;
        std::uint8_t index;
        Opacity expected;
        bool expectTransparency;
    };
    // Pixel 9 lies beyond the 4-entry palette: it is kept and can still be the transparent one.
    const Pixels pixels{0, 2, 2, 9, 3, 2};
    const std::vector<Case> cases{
        {true, 2, {true, false, false, true, true, false}, true},
        {true, 9, {true, true, true, false, true, true}, true},
        {true, 5, Opacity(6, true), false},   // no pixel has index 5: no transparency at all
        {false, 2, Opacity(6, true), false},  // an index without the flag means nothing
    };
    for (const Case& c : cases) {
        const OvGIFFrame frame(*Decoded(3, 2, palette, pixels, c.hasTransparency, c.index));
        EXPECT_EQ(ReadOpacity(frame.GetMask()), c.expected) << int(c.index);
        EXPECT_EQ(frame.HasTransparency(), c.expectTransparency) << int(c.index);
        EXPECT_EQ(ReadPixels(frame.GetImage()), pixels);
        EXPECT_EQ(InfoOf(frame).left, 7);  // the decoded info is kept, not replaced
        EXPECT_EQ(InfoOf(frame).delay, 12);
    }
}

TEST(OvGIFFrame, ImageAndMaskConstructorTakesTransparencyFromTheMask)
{
    const OvColorTable palette = Palette({kRed, kGreen});
    const auto image = Decoded(2, 2, palette, {0, 1, 1, 0});
    const OvGIFFrame clear(*image, *MakeMask(2, 2, Opacity(4, true)));
    EXPECT_FALSE(clear.HasTransparency());
    const OvGIFFrame holed(*image, *MakeMask(2, 2, {true, false, true, true}));
    EXPECT_TRUE(holed.HasTransparency());
    EXPECT_EQ(ReadOpacity(holed.GetMask()), (Opacity{true, false, true, true}));

    EXPECT_EQ(ErrorOf([&] { const OvGIFFrame mismatched(*image, *MakeMask(3, 2, Opacity(6, true))); }), errBadValue);
}

TEST(OvGIFFrame, CloneIsADeepCopyWithTheBackground)
{
    const OvColorTable palette = Palette({kRed, kGreen});
    OvGIFFrame frame(*Decoded(2, 1, palette, {0, 1}, true, 1));
    frame.SetBackground(kBackground);
    const auto copy = frame.Clone();
    auto& copiedFrame = dynamic_cast<OvGIFFrame&>(*copy);
    copiedFrame.ClearTransparency();
    WritePixels(copiedFrame.GetImage(), {1, 1});

    EXPECT_EQ(copiedFrame.GetBackground(), kBackground);
    EXPECT_TRUE(frame.HasTransparency());
    EXPECT_EQ(ReadOpacity(frame.GetMask()), (Opacity{true, false}));
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{0, 1}));
}

// ---- Transparency marks ----

TEST(OvGIFFrame, MarkColorTransparentAndItsInverse)
{
    const OvColorTable palette = Palette({kRed, kGreen, kBlue});
    OvGIFFrame frame(*Decoded(4, 1, palette, {0, 1, 2, 1}));
    frame.MarkColorTransparent(1, false);
    EXPECT_EQ(ReadOpacity(frame.GetMask()), (Opacity{true, false, true, false}));
    EXPECT_TRUE(frame.HasTransparency());

    frame.MarkColorTransparent(1, true);
    EXPECT_EQ(ReadOpacity(frame.GetMask()), Opacity(4, true));
    EXPECT_FALSE(frame.HasTransparency());

    // No pixel of the index: the flag is left as it stands, even when it disagrees with the mask.
    frame.SetHasTransparency(true);
    frame.MarkColorTransparent(7, false);
    EXPECT_TRUE(frame.HasTransparency());
    EXPECT_EQ(ReadOpacity(frame.GetMask()), Opacity(4, true));
}

TEST(OvGIFFrame, ClearTransparencyKeepsTheMaskBackground)
{
    const OvColorTable palette = Palette({kRed, kGreen});
    const auto image = Decoded(2, 1, palette, {0, 1});
    auto mask = MakeMask(2, 1, {false, false});
    mask->SetBackground(0);
    OvGIFFrame frame(*image, *mask);
    frame.ClearTransparency();
    EXPECT_EQ(ReadOpacity(frame.GetMask()), Opacity(2, true));
    EXPECT_EQ(frame.GetMask().GetBackground(), 0u);
    EXPECT_FALSE(frame.HasTransparency());
}

TEST(OvGIFFrame, FillTransparentPixelsWritesOnlyUnderTheHoles)
{
    const OvColorTable palette = Palette({kRed, kGreen, kBlue});
    OvGIFFrame frame(*Decoded(3, 1, palette, {0, 1, 2}), *MakeMask(3, 1, {false, true, false}));
    frame.FillTransparentPixels(1);
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{1, 1, 1}));
    EXPECT_EQ(ReadOpacity(frame.GetMask()), (Opacity{false, true, false}));
}

// ---- Choosing the transparent index ----

TEST(OvGIFFrame, AssignTransparentIndexDoesNothingWithoutTransparency)
{
    const OvColorTable palette = GrayPalette(4);
    OvGIFFrame frame(*Decoded(2, 1, palette, {0, 1}));
    frame.AssignTransparentIndex(false);
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{0, 1}));
    EXPECT_EQ(frame.GetTransparentIndex(), 0);
}

TEST(OvGIFFrame, AssignTransparentIndexTakesTheLowestUnusedEntry)
{
    // 16 entries; opaque pixels use 0 to 9 except 3, plus 250 beyond the palette (kept as it is);
    // the transparent pixels hold 3 and 12, which do not count: entry 3 is the lowest that no
    // visible pixel uses.
    const OvColorTable palette = GrayPalette(16);
    const Pixels pixels{0, 1, 2, 4, 5, 6, 7, 8, 9, 250, 3, 12};
    Opacity opaque(12, true);
    opaque[10] = opaque[11] = false;
    OvGIFFrame frame(*Decoded(12, 1, palette, pixels), *MakeMask(12, 1, opaque));
    frame.AssignTransparentIndex(false);
    EXPECT_EQ(frame.GetTransparentIndex(), 3);
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{0, 1, 2, 4, 5, 6, 7, 8, 9, 250, 3, 3}));
    EXPECT_EQ(frame.GetImage().GetColorTable().GetCount(), 16u);
    EXPECT_EQ(ReadOpacity(frame.GetMask()), opaque);
}

TEST(OvGIFFrame, AssignTransparentIndexGrowsAFullPaletteBelowTheTableSizes)
{
    // 20 entries all used by visible pixels, one transparent pixel: entry 20 is added for it.
    const OvColorTable palette = GrayPalette(20);
    Pixels pixels;
    for (std::uint8_t i = 0; i < 20; ++i) pixels.push_back(i);
    pixels.push_back(4);
    Opacity opaque(21, true);
    opaque[20] = false;
    OvGIFFrame frame(*Decoded(21, 1, palette, pixels), *MakeMask(21, 1, opaque));
    frame.SetBackground(kBackground);
    frame.AssignTransparentIndex(false);

    const OvColorTable& grown = frame.GetImage().GetColorTable();
    ASSERT_EQ(grown.GetCount(), 21u);
    EXPECT_EQ(frame.GetTransparentIndex(), 20);
    EXPECT_EQ(grown.ColorOrBlack(20), kBackground);
    EXPECT_EQ(grown.ColorOrBlack(19), (OvColor{19, 19, 19}));
    pixels[20] = 20;
    EXPECT_EQ(ReadPixels(frame.GetImage()), pixels);
}

TEST(OvGIFFrame, AssignTransparentIndexLeavesVisiblePixelsBeyondThePaletteVisible)
{
    // Both entries used, and visible pixels of index 2 and 3, beyond the table (they show black): the
    // entry for the transparent pixel goes to index 4; entries 2 and 3 are black as those pixels were.
    const OvColorTable palette = GrayPalette(2);
    const Pixels pixels{0, 1, 2, 3, 0};
    OvGIFFrame frame(*Decoded(5, 1, palette, pixels), *MakeMask(5, 1, Opacity{true, true, true, true, false}));
    frame.SetBackground(kBackground);
    frame.AssignTransparentIndex(false);

    const OvColorTable& grown = frame.GetImage().GetColorTable();
    ASSERT_EQ(grown.GetCount(), 5u);
    EXPECT_EQ(frame.GetTransparentIndex(), 4);
    EXPECT_EQ(grown.ColorOrBlack(2), (OvColor{0, 0, 0}));
    EXPECT_EQ(grown.ColorOrBlack(3), (OvColor{0, 0, 0}));
    EXPECT_EQ(grown.ColorOrBlack(4), kBackground);
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{0, 1, 2, 3, 4}));
}

TEST(OvGIFFrame, ForcedAssignmentOnAFrameWithoutTransparency)
{
    // Every entry of a 2-entry table in use and nothing transparent: the forced call still reserves
    // a new entry, and no pixel changes.
    const OvColorTable palette = GrayPalette(2);
    OvGIFFrame frame(*Decoded(2, 1, palette, {0, 1}));
    frame.AssignTransparentIndex(true);
    EXPECT_EQ(frame.GetTransparentIndex(), 2);
    EXPECT_EQ(frame.GetImage().GetColorTable().GetCount(), 3u);
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{0, 1}));
}

// Runs `count` pixels of each index, padded with `padIndex` to whole rows of `width`, then one
// transparent row holding `holeIndex`.
struct Histogram {
    std::uint32_t width;
    std::vector<std::uint32_t> counts;
    std::uint8_t padIndex;
    std::uint8_t holeIndex;

    Pixels Layout() const
    {
        Pixels pixels;
        for (std::uint32_t i = 0; i < counts.size(); ++i) pixels.insert(pixels.end(), counts[i], std::uint8_t(i));
        while (pixels.size() % width != 0) pixels.push_back(padIndex);
        pixels.insert(pixels.end(), width, holeIndex);
        return pixels;
    }

    std::unique_ptr<OvGIFFrame> Frame(const OvColorTable& palette) const
    {
        const Pixels pixels = Layout();
        const auto height = static_cast<std::uint32_t>(pixels.size() / width);
        Opacity opaque(pixels.size(), true);
        std::fill(opaque.end() - width, opaque.end(), false);
        return std::make_unique<OvGIFFrame>(*Decoded(width, height, palette, pixels),
                                            *MakeMask(width, height, opaque));
    }
};

// What a merge of `from` into `to` with transparent index `from` leaves: visible pixels of `from`
// moved to `to`, the transparent last row filled with `from`.
Pixels AfterMerge(Pixels pixels, std::uint32_t width, std::uint8_t from, std::uint8_t to)
{
    for (auto it = pixels.begin(); it != pixels.end() - width; ++it) {
        if (*it == from) *it = to;
    }
    std::fill(pixels.end() - width, pixels.end(), from);
    return pixels;
}

// A 64-entry palette worked out by hand. The five rarest entries and their nearest others:
//   A = 10 (0,0,0)       count 257  nearest 5  (255,16,0)    d = 65281   cost 16777217
//   B = 20 (0,255,255)   count b    nearest 60 (128,127,255) d = 32768   cost 32768 b
//   C = 30 (255,255,0)   count 600  nearest 0  (150,150,150) d = 44550   cost 26730000
//   D = 40 (255,0,255)   count 600  nearest 60                d = 32258   cost 19354800
//   E = 50 (255,255,255) count 600  nearest 60                d = 32513   cost 19507800
// Every other entry is (150,150,150), each used 1000 times; they are not among the five rarest,
// though their distance 0 to one another would make them the cheapest of all.
// A's cost 16777217 is kept as the float 16777216, so B with b = 512 (cost exactly 16777216) does
// not beat it, while b = 511 (16744448) does.
OvColorTable HandWorkedPalette()
{
    OvColorTable palette(64);
    for (std::uint32_t i = 0; i < 64; ++i) palette.SetColor(i, OvColor{150, 150, 150});
    palette.SetColor(5, OvColor{255, 16, 0});
    palette.SetColor(10, OvColor{0, 0, 0});
    palette.SetColor(20, OvColor{0, 255, 255});
    palette.SetColor(30, OvColor{255, 255, 0});
    palette.SetColor(40, OvColor{255, 0, 255});
    palette.SetColor(50, OvColor{255, 255, 255});
    palette.SetColor(60, OvColor{128, 127, 255});
    return palette;
}

TEST(OvGIFFrame, FullSixtyFourEntryPaletteMergesTheCheapestRareColor)
{
    struct Case {
        std::uint32_t countB;
        std::uint8_t merged;
        std::uint8_t into;
    };
    const OvColorTable palette = HandWorkedPalette();
    for (const Case& c : {Case{512, 10, 5}, Case{511, 20, 60}}) {
        Histogram histogram{256, std::vector<std::uint32_t>(64, 1000), 0, 10};
        histogram.counts[10] = 257;
        histogram.counts[20] = c.countB;
        histogram.counts[30] = histogram.counts[40] = histogram.counts[50] = 600;
        // The transparent row holds index 10: were its 256 pixels counted, A would no longer be
        // the rarest and B would win in both cases.
        const auto frame = histogram.Frame(palette);
        const Pixels before = ReadPixels(frame->GetImage());
        frame->SetHasTransparency(true);
        frame->AssignTransparentIndex(false);

        EXPECT_EQ(frame->GetTransparentIndex(), c.merged) << c.countB;
        EXPECT_EQ(frame->GetImage().GetColorTable().GetCount(), 64u);
        EXPECT_TRUE(frame->GetImage().GetColorTable().Equals(palette));
        EXPECT_EQ(ReadPixels(frame->GetImage()), AfterMerge(before, 256, c.merged, c.into)) << c.countB;
    }
}

TEST(OvGIFFrame, FullTableSizesNeverGrowThePalette)
{
    // A gray ramp of 128 or 256 entries, each used once: all five candidates cost 1 x 3, so the
    // first, entry 0, is merged into its nearest other, entry 1.
    for (const std::uint32_t size : {128u, 256u}) {
        const OvColorTable palette = GrayPalette(size);
        const Histogram histogram{size, std::vector<std::uint32_t>(size, 1), 0, 77};
        const auto frame = histogram.Frame(palette);
        const Pixels before = ReadPixels(frame->GetImage());
        frame->AssignTransparentIndex(false);
        EXPECT_EQ(frame->GetTransparentIndex(), 0) << size;
        EXPECT_EQ(frame->GetImage().GetColorTable().GetCount(), size);
        EXPECT_EQ(ReadPixels(frame->GetImage()), AfterMerge(before, size, 0, 1)) << size;
    }
}

TEST(OvGIFFrame, SixtyFourUsedOfALargerPaletteTakesTheLowestUnusedEntry)
{
    // 100 entries of which 64 are visible (entries 0 to 40 and 50 to 72): entry 41 is the cheapest
    // candidate at cost 0, and no visible pixel changes.
    const OvColorTable palette = GrayPalette(100);
    std::vector<std::uint32_t> counts(100, 0);
    for (std::uint32_t i = 0; i <= 40; ++i) counts[i] = 2;
    for (std::uint32_t i = 50; i <= 72; ++i) counts[i] = 2;
    const Histogram histogram{16, counts, 0, 41};
    const auto frame = histogram.Frame(palette);
    const Pixels before = ReadPixels(frame->GetImage());
    frame->AssignTransparentIndex(false);
    EXPECT_EQ(frame->GetTransparentIndex(), 41);
    EXPECT_EQ(frame->GetImage().GetColorTable().GetCount(), 100u);
    EXPECT_EQ(ReadPixels(frame->GetImage()), before);
}

// ---- Cropping to the visible pixels ----

TEST(OvGIFFrame, CropToOpaqueCutsToTheVisiblePixels)
{
    struct Case {
        Opacity opaque;
        OvRect expected;
        OvRect keep{};  // kept as well, opaque or not; empty adds nothing
    };
    // 4 x 3 frames at (7, 9); "#" visible, "." transparent.
    const auto rows = [](const char* pattern) {
        Opacity opaque;
        for (const char* p = pattern; *p; ++p) opaque.push_back(*p == '#');
        return opaque;
    };
    const std::vector<Case> cases{
        {rows("...." ".##." "...."), {1, 1, 2, 3}},
        {rows("#..." "...." "...#"), {0, 0, 3, 4}},
        {rows("...." "...." "...#"), {3, 2, 3, 4}},
        {rows("####" "####" "####"), {0, 0, 3, 4}},
        {rows("...." "...." "...."), {0, 0, 1, 1}},  // nothing visible: the top-left pixel
        {rows("...." ".##." "...."), {0, 1, 2, 3}, {0, 1, 2, 1}},
        {rows("...." "...." "...#"), {1, 0, 3, 4}, {1, 0, 1, 2}},
        {rows("...." "...." "...."), {2, 1, 3, 4}, {2, 1, 3, 4}},  // nothing visible: the kept area alone
    };
    const OvColorTable palette = GrayPalette(12);
    Pixels pixels(12);
    for (std::uint8_t i = 0; i < 12; ++i) pixels[i] = i;
    for (const Case& c : cases) {
        OvGIFFrame frame(*Decoded(4, 3, palette, pixels), *MakeMask(4, 3, c.opaque));
        frame.SetBackground(kBackground);
        const auto cropped = frame.CropToOpaque(c.keep);
        const OvRect& r = c.expected;
        ASSERT_EQ(cropped->GetWidth(), r.Width());
        ASSERT_EQ(cropped->GetHeight(), r.Height());

        const OvGIFFrameInfo& info = InfoOf(*cropped);
        EXPECT_EQ(info.left, 7 + r.left);
        EXPECT_EQ(info.top, 9 + r.top);
        EXPECT_EQ(info.width, r.Width());
        EXPECT_EQ(info.height, r.Height());
        EXPECT_EQ(info.delay, 12);
        // The flag is copied as it stood, whatever the crop holds.
        EXPECT_EQ(info.hasTransparency, frame.HasTransparency());

        Pixels expectedPixels;
        Opacity expectedOpacity;
        for (std::uint32_t y = r.top; y < r.bottom; ++y) {
            for (std::uint32_t x = r.left; x < r.right; ++x) {
                expectedPixels.push_back(pixels[y * 4 + x]);
                expectedOpacity.push_back(c.opaque[y * 4 + x]);
            }
        }
        EXPECT_EQ(ReadPixels(cropped->GetImage()), expectedPixels);
        EXPECT_EQ(ReadOpacity(cropped->GetMask()), expectedOpacity);
        EXPECT_EQ(cropped->GetBackground(), kBackground);
    }
}

TEST(OvGIFFrame, CropToOpaqueOfAnEmptyFrameIsRefused)
{
    const OvGIFFrame frame(0, 0);
    EXPECT_EQ(ErrorOf([&] { frame.CropToOpaque(); }), errBadValue);
}

// ---- Drawing ----

struct Canvas {
    static constexpr std::uint32_t kPixelBytes = 3;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(width * height * kPixelBytes, 0xEE);

    OvColor At(std::uint32_t x, std::uint32_t y) const
    {
        const std::uint8_t* p = &bytes[(y * width + x) * kPixelBytes];
        return OvColor{p[0], p[1], p[2]};
    }
    std::uint32_t RowBytes() const { return width * kPixelBytes; }
};

TEST(OvGIFFrame, ReadRGBShowsTheBackgroundUnderTransparentPixels)
{
    // Index 9 lies beyond the palette and reads as black.
    const OvColorTable palette = Palette({kRed, kGreen, kBlue});
    OvGIFFrame frame(*Decoded(3, 2, palette, {0, 1, 2, 9, 1, 0}, true, 1));
    frame.SetBackground(kBackground);
    Canvas canvas{3, 2};
    frame.ReadRGB(OvRect{0, 0, 2, 3}, 0, 0, canvas.RowBytes(), 3, 0, 1, 2, canvas.bytes.data());
    const std::vector<OvColor> expected{kRed, kBackground, kBlue, OvColor{}, kBackground, kRed};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(canvas.At(i % 3, i / 3), expected[i]) << i;
}

TEST(OvGIFFrame, ReadRGBFillsTheBackgroundWhereTheRectangleLands)
{
    // Columns 1 to 2 of the frame drawn at destination column 0, row 1 of a 3 x 3 canvas.
    const OvColorTable palette = Palette({kRed, kGreen, kBlue});
    OvGIFFrame frame(*Decoded(3, 1, palette, {0, 1, 2}, true, 2));
    frame.SetBackground(kBackground);
    Canvas canvas{3, 3};
    frame.ReadRGB(OvRect{1, 0, 1, 3}, 0, 1, canvas.RowBytes(), 3, 0, 1, 2, canvas.bytes.data());
    EXPECT_EQ(canvas.At(0, 1), kGreen);
    EXPECT_EQ(canvas.At(1, 1), kBackground);
    const OvColor untouched{0xEE, 0xEE, 0xEE};
    EXPECT_EQ(canvas.At(2, 1), untouched);
    for (std::uint32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(canvas.At(x, 0), untouched);
        EXPECT_EQ(canvas.At(x, 2), untouched);
    }
}

TEST(OvGIFFrame, ReadRGBWithoutTransparencyShowsEveryIndex)
{
    const OvColorTable palette = Palette({kRed, kGreen});
    OvGIFFrame frame(*Decoded(2, 1, palette, {0, 1}), *MakeMask(2, 1, {true, false}));
    frame.SetHasTransparency(false);
    Canvas canvas{2, 1};
    frame.ReadRGB(OvRect{0, 0, 1, 2}, 0, 0, canvas.RowBytes(), 3, 0, 1, 2, canvas.bytes.data());
    EXPECT_EQ(canvas.At(0, 0), kRed);
    EXPECT_EQ(canvas.At(1, 0), kGreen);
}

TEST(OvGIFFrame, DrawBlendedDrawsOnlyVisiblePixels)
{
    const OvColorTable palette = Palette({kRed, kGreen});
    const OvGIFFrame frame(*Decoded(2, 1, palette, {0, 1}, true, 1));
    Canvas canvas{2, 1};
    frame.DrawBlended(1.0, OvRect{0, 0, 1, 2}, 0, 0, canvas.RowBytes(), 3, 0, 1, 2, canvas.bytes.data());
    EXPECT_EQ(canvas.At(0, 0), kRed);
    EXPECT_EQ(canvas.At(1, 0), (OvColor{0xEE, 0xEE, 0xEE}));
}

// ---- Image operations on both parts ----

TEST(OvGIFFrame, CropCutsBothPartsAndKeepsTheBackground)
{
    const OvColorTable palette = GrayPalette(6);
    OvGIFFrame frame(*Decoded(3, 2, palette, {0, 1, 2, 3, 4, 5}, true, 4));
    frame.SetBackground(kBackground);
    const auto cropped = frame.Crop(OvRect{1, 0, 2, 3});
    const auto& croppedFrame = dynamic_cast<const OvGIFFrame&>(*cropped);
    EXPECT_EQ(ReadPixels(croppedFrame.GetImage()), (Pixels{1, 2, 4, 5}));
    EXPECT_EQ(ReadOpacity(croppedFrame.GetMask()), (Opacity{true, true, false, true}));
    EXPECT_TRUE(croppedFrame.HasTransparency());
    EXPECT_EQ(croppedFrame.GetBackground(), kBackground);
}

TEST(OvGIFFrame, PasteCopiesPixelsAndMaskThenUpdatesTheFlag)
{
    const OvColorTable palette = GrayPalette(4);
    OvGIFFrame target(*Decoded(3, 1, palette, {0, 0, 0}));
    const OvGIFFrame source(*Decoded(2, 1, palette, {2, 3}, true, 3));
    target.Paste(OvPoint{1, 0}, source);
    EXPECT_EQ(ReadPixels(target.GetImage()), (Pixels{0, 2, 3}));
    EXPECT_EQ(ReadOpacity(target.GetMask()), (Opacity{true, true, false}));
    EXPECT_TRUE(target.HasTransparency());
}

TEST(OvGIFFrame, RefusedPasteLeavesTheFrameAsItWas)
{
    const OvColorTable palette = GrayPalette(4);
    OvGIFFrame target(*Decoded(2, 1, palette, {0, 1}));
    const OvGIFFrame otherPalette(*Decoded(1, 1, GrayPalette(3), {2}));
    EXPECT_EQ(ErrorOf([&] { target.Paste(OvPoint{0, 0}, otherPalette); }), errBadValue);
    EXPECT_EQ(ReadPixels(target.GetImage()), (Pixels{0, 1}));

    // A mask of the other polarity is refused after the image was already pasted: the image comes back.
    auto invertedMask = MakeMask(1, 1, {true});
    invertedMask->SetPolarity(0);
    const OvGIFFrame otherPolarity(*Decoded(1, 1, palette, {3}), *invertedMask);
    EXPECT_EQ(ErrorOf([&] { target.Paste(OvPoint{1, 0}, otherPolarity); }), errBadValue);
    EXPECT_EQ(ReadPixels(target.GetImage()), (Pixels{0, 1}));

    const OvIndexedImage plain(1, 1, &palette);
    EXPECT_EQ(ErrorOf([&] { target.Paste(OvPoint{0, 0}, plain); }), errBadArgument);
}

TEST(OvGIFFrame, SetSizeResizesBothParts)
{
    OvGIFFrame frame(2, 2);
    frame.SetSize(5, 3);
    EXPECT_EQ(frame.GetWidth(), 5u);
    EXPECT_EQ(frame.GetImage().GetWidth(), 5u);
    EXPECT_EQ(frame.GetMask().GetHeight(), 3u);
}

TEST(OvGIFFrame, FlipsMoveBothParts)
{
    const OvColorTable palette = GrayPalette(4);
    OvGIFFrame frame(*Decoded(2, 2, palette, {0, 1, 2, 3}, true, 1));
    frame.SetBackground(kBackground);
    const auto horizontal = frame.FlippedHorizontally();
    const auto& h = dynamic_cast<const OvGIFFrame&>(*horizontal);
    EXPECT_EQ(ReadPixels(h.GetImage()), (Pixels{1, 0, 3, 2}));
    EXPECT_EQ(ReadOpacity(h.GetMask()), (Opacity{false, true, true, true}));
    EXPECT_EQ(h.GetBackground(), kBackground);

    const auto vertical = frame.FlippedVertically();
    const auto& v = dynamic_cast<const OvGIFFrame&>(*vertical);
    EXPECT_EQ(ReadPixels(v.GetImage()), (Pixels{2, 3, 0, 1}));
    EXPECT_EQ(ReadOpacity(v.GetMask()), (Opacity{true, true, true, false}));
}

TEST(OvGIFFrame, QuarterTurnKeepsTheFrameIndexed)
{
    // A quarter turn clockwise of a 2 x 1 frame: the result is 1 x 2, left pixel on top.
    const OvColorTable palette = GrayPalette(4);
    const OvGIFFrame frame(*Decoded(2, 1, palette, {2, 3}, true, 3));
    const auto turned = frame.Rotated(std::numbers::pi / 2);
    const auto& t = dynamic_cast<const OvGIFFrame&>(*turned);
    ASSERT_EQ(t.GetWidth(), 1u);
    ASSERT_EQ(t.GetHeight(), 2u);
    EXPECT_EQ(ReadPixels(t.GetImage()), (Pixels{2, 3}));
    EXPECT_EQ(ReadOpacity(t.GetMask()), (Opacity{true, false}));
}

TEST(OvGIFFrame, ArbitraryRotationComesBackOnTheFramesPalette)
{
    // A red 3 x 3 frame turned by 45 degrees: 5 x 5 (odd sides), still indexed on the same two
    // entries; the middle stays red and visible, the corners lie outside the source and take the
    // black background, which makes the mask transparent there.
    const OvColorTable palette = Palette({kRed, kGreen});
    const OvGIFFrame frame(*Decoded(3, 3, palette, Pixels(9, 0)));
    const auto turned = frame.Rotated(std::numbers::pi / 4);
    const auto& t = dynamic_cast<const OvGIFFrame&>(*turned);
    ASSERT_EQ(t.GetWidth(), 5u);
    ASSERT_EQ(t.GetHeight(), 5u);
    EXPECT_TRUE(t.GetImage().GetColorTable().Equals(palette));
    const Pixels pixels = ReadPixels(t.GetImage());
    const Opacity opaque = ReadOpacity(t.GetMask());
    EXPECT_EQ(pixels[2 * 5 + 2], 0);
    EXPECT_TRUE(opaque[2 * 5 + 2]);
    EXPECT_FALSE(opaque[0]);
    EXPECT_TRUE(t.HasTransparency());
}

// ---- Refusals ----

TEST(OvGIFFrame, DrawingSlotsOfTheMaskFamilyAreNotImplemented)
{
    const OvGIFFrame frame(1, 1);
    std::uint8_t pixel[3] = {};
    const OvRect rect{0, 0, 1, 1};
    EXPECT_EQ(ErrorOf([&] { frame.DrawThroughMask(&frame.GetMask(), rect, 0, 0, 3, 3, 0, 1, 2, pixel); }),
              errNotImplemented);
    EXPECT_EQ(ErrorOf([&] { frame.DrawBlendedMasked(1.0, nullptr, rect, 0, 0, 3, 3, 0, 1, 2, pixel); }),
              errNotImplemented);
    EXPECT_EQ(ErrorOf([&] { frame.MaskTile(rect, 0, 0, 3, 3, 0, 1, 2, pixel, 3, pixel); }), errNotImplemented);
    EXPECT_EQ(ErrorOf([&] { frame.BlendTile(1.0, rect, 0, 0, 3, 3, 0, 1, 2, pixel, 3, pixel); }),
              errNotImplemented);
    EXPECT_EQ(ErrorOf([&] { frame.BlendTileMasked(1.0, rect, 0, 0, 3, 3, 0, 1, 2, pixel, 3, pixel); }),
              errNotImplemented);
}

TEST(OvGIFFrame, MissingPartsAndInfoAreBadArguments)
{
    OvGIFFrame frame(2, 2);
    EXPECT_EQ(ErrorOf([&] { frame.ReplaceImage(nullptr); }), errBadArgument);
    EXPECT_EQ(ErrorOf([&] { frame.ReplaceImage(std::make_unique<OvIndexedImage>(2, 2)); }), errBadArgument);
    EXPECT_EQ(ErrorOf([&] { frame.SetInfo(nullptr); }), errBadArgument);

    auto detached = frame.DetachInfo();
    EXPECT_NE(dynamic_cast<OvGIFFrameInfo*>(detached.get()), nullptr);
    EXPECT_EQ(ErrorOf([&] { frame.HasTransparency(); }), errBadArgument);
    frame.SetInfo(std::move(detached));
    EXPECT_FALSE(frame.HasTransparency());

    frame.Reset();
    EXPECT_EQ(ErrorOf([&] { frame.GetImage(); }), errBadArgument);
    EXPECT_EQ(ErrorOf([&] { frame.GetMask(); }), errBadArgument);
    EXPECT_EQ(ErrorOf([&] { frame.Clone(); }), errBadArgument);
    EXPECT_EQ(ErrorOf([&] { frame.HasTransparentPixels(); }), errBadArgument);
}

TEST(OvGIFFrame, ReplaceImageHandsBackTheOldOne)
{
    const OvColorTable palette = GrayPalette(2);
    OvGIFFrame frame(*Decoded(2, 1, palette, {0, 1}));
    const auto old = frame.ReplaceImage(Decoded(2, 1, palette, {1, 1}, true, 1));
    EXPECT_EQ(ReadPixels(*old), (Pixels{0, 1}));
    EXPECT_EQ(ReadPixels(frame.GetImage()), (Pixels{1, 1}));
    EXPECT_TRUE(frame.HasTransparency());
}

// The rows top to bottom - 1 and columns left to right - 1 of a row-major grid width wide.
template <class Grid>
Grid SubGrid(const Grid& grid, std::uint32_t width, const OvRect& rect)
{
    Grid part;
    for (std::uint32_t y = rect.top; y < rect.bottom; ++y)
        for (std::uint32_t x = rect.left; x < rect.right; ++x) part.push_back(grid[y * width + x]);
    return part;
}

TEST(OvGIFFrame, MaskOperationsMatchAPixelByPixelWalk)
{
    const OvColorTable palette = GrayPalette(6);
    for (const std::uint32_t width : {1u, 7u, 9u, 16u, 23u, 70u}) {
        for (const std::uint8_t polarity : {0, 1}) {
            for (std::uint32_t seed = 0; seed < 4; ++seed) {
                SCOPED_TRACE(testing::Message() << "width " << width << " polarity " << int(polarity) << " seed " << seed);
                const std::uint32_t height = 1 + seed;
                const Pixels pixels = RunnyBytes(std::size_t{width} * height, 6, seed + width);
                // Seed 0 gives a mask of one value, the other seeds runs of both.
                const OvBitmapImage mask = RunnyBitmap(width, height, polarity, seed == 0 ? 0 : seed + width);
                const OvGIFFrame frame(*Decoded(width, height, palette, pixels), mask);
                const Opacity opaque = ReadOpacity(mask);
                const bool anyTransparent = std::find(opaque.begin(), opaque.end(), false) != opaque.end();
                EXPECT_EQ(frame.HasTransparentPixels(), anyTransparent);

                OvGIFFrame filled(frame);
                filled.FillTransparentPixels(5);
                Pixels expectedPixels(pixels);
                for (std::size_t k = 0; k < pixels.size(); ++k) expectedPixels[k] = opaque[k] ? pixels[k] : 5;
                EXPECT_EQ(ReadPixels(filled.GetImage()), expectedPixels);

                for (const bool invert : {false, true}) {
                    OvGIFFrame marked(frame);
                    marked.MarkColorTransparent(2, invert);
                    Opacity expectedOpaque(opaque);
                    for (std::size_t k = 0; k < pixels.size(); ++k)
                        if (pixels[k] == 2) expectedOpaque[k] = invert;
                    EXPECT_EQ(ReadOpacity(marked.GetMask()), expectedOpaque) << "invert " << invert;
                    EXPECT_EQ(marked.HasTransparency(),
                              std::find(expectedOpaque.begin(), expectedOpaque.end(), false) != expectedOpaque.end());
                }

                OvRect bounds;
                for (std::uint32_t y = 0; y < height; ++y) {
                    for (std::uint32_t x = 0; x < width; ++x) {
                        if (!opaque[y * width + x]) continue;
                        bounds = bounds.IsEmpty() ? OvRect{x, y, y + 1, x + 1}
                                                  : OvRect{std::min(bounds.left, x), bounds.top, y + 1, std::max(bounds.right, x + 1)};
                    }
                }
                if (bounds.IsEmpty()) bounds = OvRect{0, 0, 1, 1};
                const auto cropped = frame.CropToOpaque();
                EXPECT_EQ(InfoOf(*cropped).left, 7 + bounds.left);
                EXPECT_EQ(InfoOf(*cropped).top, 9 + bounds.top);
                EXPECT_EQ(ReadPixels(cropped->GetImage()), SubGrid(pixels, width, bounds));
                EXPECT_EQ(ReadOpacity(cropped->GetMask()), SubGrid(opaque, width, bounds));
            }
        }
    }
}

}  // namespace
