// The three pixel classes: indexed (palette, color counting, renumbering, the out-of-table policy),
// RGB and bitmap (polarity, background, masks).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvRGBImage.h"
#include "OvImageTestSupport.h"

namespace {

constexpr OvColor kRed{255, 0, 0};
constexpr OvColor kGreen{0, 255, 0};
constexpr OvColor kBlue{0, 0, 255};
constexpr OvColor kWhite{255, 255, 255};

OvColorTable FourColors()
{
    OvColorTable table(4);
    table.SetColor(0, kRed);
    table.SetColor(1, kGreen);
    table.SetColor(2, kBlue);
    table.SetColor(3, kWhite);
    return table;
}

std::vector<std::uint8_t> Repeat(std::initializer_list<OvColor> colors)
{
    std::vector<std::uint8_t> bytes;
    for (const OvColor& c : colors) bytes.insert(bytes.end(), {c.red, c.green, c.blue});
    return bytes;
}

TEST(OvIndexedImage, NewImageWithoutTableIsBlack)
{
    const OvIndexedImage image(3, 2);
    EXPECT_EQ(image.GetColorTable().GetCount(), 1u);
    EXPECT_EQ(image.GetColorTable().ColorOrBlack(0), OvColor{});
    EXPECT_EQ(StoreBytes(image), std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(AsRGB(image), std::vector<std::uint8_t>(18, 0));
}

TEST(OvIndexedImage, ReadRGBLooksUpEveryLayout)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(2, 1, &table);
    SetStoreBytes(image, {2, 3});
    EXPECT_EQ(AsRGB(image), Repeat({kBlue, kWhite}));
    // 4 bytes per pixel, red, green, blue at 1, 2, 3; and a blue-first layout.
    std::vector<std::uint8_t> argb(8, 7);
    image.ReadRGB(OvRect{0, 0, 1, 2}, 0, 0, 8, 4, 1, 2, 3, argb.data());
    EXPECT_EQ(argb, (std::vector<std::uint8_t>{7, 0, 0, 255, 7, 255, 255, 255}));
    std::vector<std::uint8_t> bgr(6);
    image.ReadRGB(OvRect{0, 0, 1, 2}, 0, 0, 6, 3, 2, 1, 0, bgr.data());
    EXPECT_EQ(bgr, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255}));
}

TEST(OvIndexedImage, IndicesBeyondThePaletteReadAsBlack)
{
    OvColorTable table(1);
    table.SetColor(0, kRed);
    OvIndexedImage image(3, 1, &table);
    SetStoreBytes(image, {0, 1, 255});
    EXPECT_EQ(AsRGB(image), Repeat({kRed, OvColor{}, OvColor{}}));

    // Drawing goes through the same conversion.
    std::vector<std::uint8_t> dst(9, 0x11);
    image.DrawBlended(1.0, OvRect{0, 0, 1, 3}, 0, 0, 9, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(dst, Repeat({kRed, OvColor{}, OvColor{}}));
    OvBitmapImage allVisible(3, 1);
    allVisible.SetBackground(1);
    allVisible.ClearPixels();
    std::fill(dst.begin(), dst.end(), 0x11);
    image.DrawThroughMask(&allVisible, OvRect{0, 0, 1, 3}, 0, 0, 9, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(dst, Repeat({kRed, OvColor{}, OvColor{}}));

    // The counters of all 256 indices exist, so counting such pixels stays inside them.
    std::array<std::uint32_t, 256> counts{};
    image.CountColorUse(counts.data());
    EXPECT_EQ(counts[255], 1u);
}

TEST(OvIndexedImage, CountColorUseAndItsHelpers)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(3, 2, &table);
    SetStoreBytes(image, {0, 2, 2, 0, 0, 2});
    std::array<std::uint32_t, 256> counts;
    counts.fill(99);
    image.CountColorUse(counts.data());
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 3u);
    EXPECT_EQ(counts[3], 0u);
    EXPECT_EQ(counts[4], 99u);   // beyond the table's count: left as it was
    EXPECT_EQ(CountUsedColors(counts.data(), 4), 2u);
    bool found = false;
    EXPECT_EQ(FindUnusedColor(counts.data(), 4, found), 1u);
    EXPECT_TRUE(found);

    const std::array<std::uint32_t, 3> allUsed{1, 2, 3};
    EXPECT_EQ(FindUnusedColor(allUsed.data(), 3, found), 3u);
    EXPECT_FALSE(found);
}

TEST(OvIndexedImage, CountColorUseRefusesBadCalls)
{
    std::array<std::uint32_t, 256> counts{};
    const OvIndexedImage image(2, 2);
    ExpectError(errBadArgument, [&] { image.CountColorUse(nullptr); });
    ExpectError(errBadValue, [&] { OvIndexedImage(0, 3).CountColorUse(counts.data()); });
    {
        const OvPixelLock held(image);
        ExpectError(errBadValue, [&] { image.CountColorUse(counts.data()); });
    }
    const OvBitmapImage mask(2, 2);
    ExpectError(errBadArgument, [&] { image.CountColorUseMasked(nullptr, &mask); });
    ExpectError(errBadArgument, [&] { image.CountColorUseMasked(counts.data(), nullptr); });
    const OvBitmapImage shorter(2, 1);
    ExpectError(errBadValue, [&] { image.CountColorUseMasked(counts.data(), &shorter); });
}

TEST(OvIndexedImage, CountColorUseMaskedCountsVisiblePixelsOnly)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(3, 1, &table);
    SetStoreBytes(image, {1, 2, 3});
    std::array<std::uint32_t, 256> counts;
    counts.fill(5);

    const OvBitmapImage transparent(3, 1);
    image.CountColorUseMasked(counts.data(), &transparent);
    EXPECT_EQ(std::vector<std::uint32_t>(counts.begin(), counts.begin() + 4), std::vector<std::uint32_t>(4, 0));

    OvBitmapImage middle(3, 1);
    SetStoreBytes(middle, {0xBF});   // only pixel 1 visible
    image.CountColorUseMasked(counts.data(), &middle);
    EXPECT_EQ(std::vector<std::uint32_t>(counts.begin(), counts.begin() + 4), (std::vector<std::uint32_t>{0, 0, 1, 0}));
}

TEST(OvIndexedImage, RemapAndReplaceRenumberPixelsOnly)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(4, 1, &table);
    SetStoreBytes(image, {3, 1, 3, 0});
    image.ReplaceIndex(3, 1);
    EXPECT_EQ(StoreBytes(image), (std::vector<std::uint8_t>{1, 1, 1, 0}));

    std::array<std::uint8_t, 256> map{};
    map[0] = 2;
    map[1] = 0;
    image.RemapIndices(map.data());
    EXPECT_EQ(StoreBytes(image), (std::vector<std::uint8_t>{0, 0, 0, 2}));
    EXPECT_TRUE(image.GetColorTable().Equals(table));
    ExpectError(errBadArgument, [&] { image.RemapIndices(nullptr); });
}

TEST(OvIndexedImage, PasteRequiresAnEqualPalette)
{
    const OvColorTable table = FourColors();
    OvIndexedImage target(2, 1, &table);
    OvColorTable reordered = FourColors();
    reordered.SetColor(0, kGreen);
    reordered.SetColor(1, kRed);
    OvIndexedImage other(1, 1, &reordered);
    SetStoreBytes(other, {3});
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{1, 0}, other); });
    EXPECT_EQ(StoreBytes(target), (std::vector<std::uint8_t>{0, 0}));

    OvIndexedImage same(1, 1, &table);
    SetStoreBytes(same, {3});
    target.Paste(OvPoint{1, 0}, same);
    EXPECT_EQ(StoreBytes(target), (std::vector<std::uint8_t>{0, 3}));
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{0, 0}, OvBitmapImage(1, 1)); });
}

TEST(OvIndexedImage, CloneAndCopyKeepTablePixelsAndBackground)
{
    const OvColorTable table = FourColors();
    const OvIndexedImage empty(0, 0, &table);
    const auto emptyClone = empty.Clone();
    EXPECT_EQ(emptyClone->GetWidth(), 0u);
    EXPECT_TRUE(dynamic_cast<const OvIndexedImage&>(*emptyClone).GetColorTable().Equals(table));

    OvIndexedImage image(2, 2, &table);
    SetStoreBytes(image, {1, 2, 3, 0});
    const auto clone = image.Clone();
    const auto& indexed = dynamic_cast<const OvIndexedImage&>(*clone);
    EXPECT_EQ(indexed.GetKind(), kindIndexedImage);
    EXPECT_EQ(StoreBytes(indexed), StoreBytes(image));
    EXPECT_TRUE(indexed.GetColorTable().Equals(table));

    const OvIndexedImage copy(image);
    EXPECT_EQ(StoreBytes(copy), StoreBytes(image));
    EXPECT_EQ(copy.GetBackgroundIndex(), 0u);
}

TEST(OvIndexedImage, CropCarriesThePalette)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(3, 1, &table);
    SetStoreBytes(image, {1, 2, 3});
    const auto cropped = image.Crop(OvRect{1, 0, 1, 3});
    EXPECT_EQ(AsRGB(*cropped), Repeat({kBlue, kWhite}));
}

TEST(OvRGBImage, ClearUsesTheBackgroundColorAndCopiesKeepIt)
{
    OvRGBImage image(2, 1);
    EXPECT_EQ(StoreBytes(image), std::vector<std::uint8_t>(6, 0));
    image.SetBackgroundColor(kBlue);
    image.ClearPixels();
    EXPECT_EQ(StoreBytes(image), Repeat({kBlue, kBlue}));
    EXPECT_EQ(AsRGB(image), Repeat({kBlue, kBlue}));

    const auto clone = image.Clone();
    const auto& rgb = dynamic_cast<const OvRGBImage&>(*clone);
    EXPECT_EQ(rgb.GetBackgroundColor(), kBlue);
    EXPECT_EQ(StoreBytes(rgb), StoreBytes(image));
    EXPECT_EQ(image.Crop(OvRect{1, 0, 1, 2})->GetKind(), kindRGBImage);
}

TEST(OvBitmapImage, NewBitmapIsTransparentWithPolarityOne)
{
    const OvBitmapImage mask(13, 2);
    EXPECT_EQ(mask.GetPolarity(), 1u);
    EXPECT_EQ(mask.GetBackground(), 0u);
    EXPECT_EQ(StoreBytes(mask), std::vector<std::uint8_t>(4, 0xFF));
    EXPECT_EQ(AsRGB(mask), std::vector<std::uint8_t>(13 * 2 * 3, 0));
}

TEST(OvBitmapImage, ClearPixelsWritesWholeBytesOfTheLogicalBackground)
{
    struct Case {
        std::uint32_t background;
        std::uint8_t polarity;
        std::uint8_t storedByte;
    };
    for (const Case& c : {Case{0, 1, 0xFF}, Case{1, 1, 0x00}, Case{0, 0, 0x00}, Case{1, 0, 0xFF}}) {
        OvBitmapImage mask(5, 1);
        mask.SetBackground(c.background);
        mask.SetPolarity(c.polarity);
        mask.ClearPixels();
        EXPECT_EQ(StoreBytes(mask), std::vector<std::uint8_t>{c.storedByte}) << c.background << c.polarity;
        const std::uint8_t level = c.background ? 255 : 0;
        EXPECT_EQ(AsRGB(mask), std::vector<std::uint8_t>(15, level));
    }
}

TEST(OvBitmapImage, PolarityZeroReadsStoredOnesAsWhite)
{
    OvBitmapImage mask(2, 1);
    mask.SetPolarity(0);
    SetStoreBytes(mask, {0x80});
    EXPECT_EQ(AsRGB(mask), Repeat({kWhite, OvColor{}}));
}

TEST(OvBitmapImage, PasteRequiresEqualPolarity)
{
    OvBitmapImage target(8, 1);
    OvBitmapImage source(2, 1);
    source.SetPolarity(0);
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{0, 0}, source); });
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{0, 0}, OvIndexedImage(1, 1)); });
}

TEST(OvBitmapImage, CropAndCloneKeepPolarityAndBits)
{
    OvBitmapImage mask(10, 1);
    mask.SetPolarity(0);
    mask.SetBackground(1);
    SetStoreBytes(mask, {0xA5, 0xC0});
    const auto cropped = mask.Crop(OvRect{4, 0, 1, 10});
    const auto& bitmap = dynamic_cast<const OvBitmapImage&>(*cropped);
    EXPECT_EQ(bitmap.GetPolarity(), 0u);
    EXPECT_EQ(bitmap.GetBackground(), 1u);
    // Columns 4-9 of 1010 0101 11 are 0101 11; the two bits beyond the width keep the cleared
    // background (stored 1 for logical 1 at polarity 0), as bit copies leave them alone.
    EXPECT_EQ(StoreBytes(bitmap), std::vector<std::uint8_t>{0x5F});

    const auto clone = mask.Clone();
    EXPECT_EQ(dynamic_cast<const OvBitmapImage&>(*clone).GetPolarity(), 0u);
    EXPECT_EQ(AsRGB(*clone), AsRGB(mask));
}

TEST(OvBitmapImage, RotatedRefusesABackgroundOtherThanZeroOrOne)
{
    OvBitmapImage mask(2, 2);
    mask.SetBackground(2);
    ExpectError(errBadValue, [&] { mask.Rotated(0.3); });
}

}  // namespace
