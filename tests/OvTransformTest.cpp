// Flip, resize and rotation: the geometric transforms of the pixel classes and their buffer routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvFlip.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvRGBImage.h"
#include "OvCode/OvResize.h"
#include "OvCode/OvRotate.h"
#include "OvImageTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes whose values differ from pixel to pixel, so any misplaced byte shows.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

OvRGBImage PatternRGB(std::uint32_t width, std::uint32_t height)
{
    OvRGBImage image(width, height);
    SetStoreBytes(image, Pattern(std::size_t{width} * height * 3));
    return image;
}

// One-bit rows given as strings of '0' and '1', leftmost pixel first; pad bits are set, so a routine
// that leaks them into pixels shows it.
void SetBits(OvBitmapImage& image, const std::vector<std::string>& rows)
{
    const OvPixelLock lock(image);
    for (std::uint32_t y = 0; y < rows.size(); ++y) {
        std::fill_n(lock.Row(y), image.GetRowBytes(), std::uint8_t{0xFF});
        for (std::uint32_t x = 0; x < rows[y].size(); ++x) OvBitmapImage::SetStoredBitAt(lock.Row(y), x, rows[y][x] == '1');
    }
}

std::vector<std::string> Bits(const OvImage& image)
{
    const auto& bitmap = static_cast<const OvBitmapImage&>(image);
    const OvPixelLock lock(bitmap);
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < bitmap.GetHeight(); ++y) {
        std::string row;
        for (std::uint32_t x = 0; x < bitmap.GetWidth(); ++x) row += OvBitmapImage::StoredBitAt(lock.Row(y), x) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

OvColorTable Table(const std::vector<OvColor>& colors)
{
    OvColorTable table(static_cast<std::uint32_t>(colors.size()));
    for (std::uint32_t i = 0; i < colors.size(); ++i) table.SetColor(i, colors[i]);
    return table;
}

// ---- Flip ----

TEST(OvFlip, MirrorBitsExchangesColumnsAroundTheMiddleAndKeepsPadBits)
{
    // Width 9: columns 0..8 hold 1,1,0,0,1,0,1,0,0; the second byte's seven pad bits are all 1.
    std::uint8_t row[2] = {0b11001010, 0b01111111};
    MirrorBits(row, 2, 9, 1);
    // Reversed: 0,0,1,0,1,0,0,1,1 — column 4 stays, pad bits unchanged.
    EXPECT_EQ(row[0], 0b00101001);
    EXPECT_EQ(row[1], 0b11111111);
}

TEST(OvFlip, MirrorExchangesWholePixels)
{
    Bytes rgb{1, 2, 3, 4, 5, 6, 7, 8, 9};
    MirrorPixelsBytes(rgb.data(), 3, 9, 3, 1);
    EXPECT_EQ(rgb, (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3}));

    Bytes quad{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    MirrorPixels32(quad.data(), 12, 3, 1);
    EXPECT_EQ(quad, (Bytes{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(OvFlip, WordAndBytePathsFlipRowsAlike)
{
    for (const std::uint32_t stride : {30u, 32u}) {
        const Bytes original = Pattern(std::size_t{stride} * 5);
        Bytes byWords = original;
        Bytes byBytes = original;
        FlipRows(byWords.data(), stride, 5);
        FlipRowsBytes(byBytes.data(), stride, stride, 5);
        EXPECT_EQ(byWords, byBytes) << "stride " << stride;
        for (std::uint32_t y = 0; y < 5; ++y)
            EXPECT_TRUE(std::equal(byBytes.begin() + y * stride, byBytes.begin() + (y + 1) * stride,
                                   original.begin() + (4 - y) * stride));
    }
}

TEST(OvFlip, FlippingTwiceIsTheIdentityForEveryClass)
{
    OvRGBImage rgb = PatternRGB(5, 3);
    const OvColorTable table = Table({{0, 0, 0}, {9, 9, 9}, {99, 99, 99}});
    OvIndexedImage indexed(7, 3, &table);
    Bytes indices(21);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 5 % 3);
    SetStoreBytes(indexed, indices);
    OvBitmapImage bitmap(9, 3);
    SetBits(bitmap, {"110010100", "000000001", "101010101"});
    for (const OvRealImage* image : std::initializer_list<const OvRealImage*>{&rgb, &indexed, &bitmap}) {
        const Bytes before = StoreBytes(*image);
        const auto mirrored = image->FlippedHorizontally();
        EXPECT_NE(StoreBytes(static_cast<const OvRealImage&>(*mirrored)), before);
        EXPECT_EQ(StoreBytes(static_cast<const OvRealImage&>(*mirrored->FlippedHorizontally())), before);
        EXPECT_EQ(StoreBytes(static_cast<const OvRealImage&>(*image->FlippedVertically()->FlippedVertically())), before);
        EXPECT_EQ(StoreBytes(*image), before) << "the source is left untouched";
    }
}

TEST(OvFlip, FlippedImagesKeepTheirClassAndAttributes)
{
    OvBitmapImage bitmap(9, 2);
    bitmap.SetPolarity(0);
    SetBits(bitmap, {"110000000", "000000001"});
    const auto mirrored = bitmap.FlippedHorizontally();
    EXPECT_EQ(Bits(*mirrored), (std::vector<std::string>{"000000011", "100000000"}));
    EXPECT_EQ(static_cast<const OvBitmapImage&>(*mirrored).GetPolarity(), 0);
    const auto flipped = bitmap.FlippedVertically();
    EXPECT_EQ(Bits(*flipped), (std::vector<std::string>{"000000001", "110000000"}));
}

// ---- Resize ----

struct ResizeCase {
    std::uint32_t srcWidth;
    Bytes srcRed;  // one row; green and blue mirror it
    std::uint32_t dstWidth;
    Bytes spreadRed;
    Bytes averageRed;
};

// Worked by hand in 1/1,024 units (rows of one pixel, so every height overlap is 1,024).
// 2 -> 1: source spans of 512, 255 / 2 + 100 / 2 truncated each (127 + 50); the mean is 177.
// 3 -> 1: source spans of 341 lose 3/1,024 of the area, 255 * 341 / 1,024 = 84 three times is 252;
//   averaging over a destination span of 3,072 gives 255.
// 2 -> 3: source spans of 1,536, the middle pixel gets half of each (100 + 25); destination spans of 682
//   put 342 of source 0 and 340 of source 1 in the middle, (201 * 342 + 51 * 340) / 682 = 126.
// 3 -> 2: source spans of 682: 10 * 682 / 1,024 -> 6 plus 40 * 342 / 1,024 -> 13 is 19, then
//   40 * 340 / 1,024 -> 13 plus 100 * 682 / 1,024 -> 66 is 79; destination spans of 1,536 weigh the
//   sources 2:1 and 1:2, (20 + 40) / 3 and (40 + 200) / 3.
const ResizeCase kResizeCases[] = {
    {2, {255, 100}, 1, {177}, {177}},
    {3, {255, 255, 255}, 1, {252}, {255}},
    {2, {201, 51}, 3, {201, 125, 51}, {201, 126, 51}},
    {3, {10, 40, 100}, 2, {19, 79}, {20, 80}},
};

Bytes Resampled(void (*resample)(OvConstPixelRows, OvPixelRows), const ResizeCase& c)
{
    Bytes src;
    for (const std::uint8_t red : c.srcRed) src.insert(src.end(), {red, red, red});
    Bytes dst(std::size_t{c.dstWidth} * 3, 0xEE);
    resample({src.data(), c.srcWidth * 3, c.srcWidth, 1}, {dst.data(), c.dstWidth * 3, c.dstWidth, 1});
    Bytes red;
    for (std::uint32_t x = 0; x < c.dstWidth; ++x) {
        EXPECT_EQ(dst[3 * x], dst[3 * x + 1]);
        EXPECT_EQ(dst[3 * x], dst[3 * x + 2]);
        red.push_back(dst[3 * x]);
    }
    return red;
}

TEST(OvResize, BoxFiltersMatchHandWorkedFixedPoint)
{
    for (const ResizeCase& c : kResizeCases) {
        EXPECT_EQ(Resampled(SpreadBoxResample, c), c.spreadRed) << c.srcWidth << " -> " << c.dstWidth;
        EXPECT_EQ(Resampled(AreaAverageResample, c), c.averageRed) << c.srcWidth << " -> " << c.dstWidth;
    }
}

TEST(OvResize, OwnSizeGivesBackTheSamePixelsWithBothResamplers)
{
    const OvRGBImage image = PatternRGB(7, 5);
    for (const std::uint32_t method : {0u, 1u}) {
        const auto scaled = image.ScaledWith(method, 7, 5);
        EXPECT_EQ(StoreBytes(*scaled), StoreBytes(image)) << "method " << method;
    }
}

TEST(OvResize, StrongEnlargementAveragesWithoutDividingByZero)
{
    // A pixel grown 40-fold covers 25 x 25 units of the source: an area below one whole 1,024th.
    OvRGBImage image(1, 1);
    SetStoreBytes(image, {255, 0, 255});
    const auto scaled = image.ScaledWith(1, 40, 40);
    const Bytes pixels = StoreBytes(*scaled);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        EXPECT_EQ(pixels[i], 255);
        EXPECT_EQ(pixels[i + 1], 0);
    }
}

TEST(OvResize, RatiosBeyondTheFixedPointAndEmptySizesAreRefused)
{
    const OvRGBImage image = PatternRGB(2, 2);
    ExpectError(errBadValue, [&] { image.ScaledWith(1, 2049, 2); });  // step 2 * 1,024 / 2,049 is 0
    ExpectError(errBadValue, [&] { image.ScaledWith(0, 0, 2); });
    ExpectError(errBadValue, [&] { OvRGBImage(0, 0).ScaledWith(0, 2, 2); });
}

TEST(OvResize, ScaledRGBKeepsBackgroundColorAndRowFunction)
{
    OvRGBImage image = PatternRGB(4, 4);
    image.SetBackgroundColor({1, 2, 3});
    const auto scaled = image.Scaled(2, 2);
    ASSERT_EQ(scaled->GetKind(), kindRGBImage);
    EXPECT_EQ(static_cast<const OvRGBImage&>(*scaled).GetBackgroundColor(), (OvColor{1, 2, 3}));
    EXPECT_EQ(static_cast<const OvRGBImage&>(*scaled).GetRowBytesFunc(), image.GetRowBytesFunc());
}

TEST(OvResize, IndexedImagesResampleThroughTheInverseMap)
{
    // White and black average to 127; raised by 4 that is 131, the 5-bit cell 16 of every channel,
    // whose colour (132, 132, 128) lies nearest the grey entry.
    const OvColorTable table = Table({{0, 0, 0}, {255, 255, 255}, {130, 130, 130}});
    OvIndexedImage image(2, 1, &table);
    SetStoreBytes(image, {1, 0});
    const auto scaled = image.ScaledWith(0, 1, 1);
    EXPECT_EQ(StoreBytes(*scaled), Bytes{2});
    EXPECT_TRUE(scaled->GetColorTable().Equals(table));
}

TEST(OvResize, IndicesBeyondTheTableReadAsBlackAndResultsStayInsideIt)
{
    const OvColorTable table = Table({{255, 255, 255}, {0, 0, 0}});
    OvIndexedImage image(4, 4, &table);
    SetStoreBytes(image, Bytes(16, 200));
    for (const auto& [width, height] : {std::pair{2u, 2u}, std::pair{7u, 3u}}) {
        const auto scaled = image.ScaledWith(0, width, height);
        for (const std::uint8_t index : StoreBytes(*scaled)) EXPECT_EQ(index, 1);
    }
}

TEST(OvResize, BitmapCoverageCountsStoredOnesOnly)
{
    // 2 x 2 -> 1 x 1: each source pixel covers 512 x 512 units, 255 / 4 = 63 of coverage; two make 126
    // (below 128, clear), three make 189 (set).
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"11", "00"}, "0"}, {{"11", "10"}, "1"}, {{"00", "00"}, "0"}, {{"11", "11"}, "1"}};
    for (const auto& [rows, expected] : cases) {
        OvBitmapImage image(2, 2);
        SetBits(image, rows);
        EXPECT_EQ(Bits(*image.ScaledWith(0, 1, 1))[0], expected) << rows[0] << "/" << rows[1];
    }
}

TEST(OvResize, BitmapOfAllVisiblePixelsScalesToAllStoredZeros)
{
    OvBitmapImage image(13, 5);
    SetBits(image, std::vector<std::string>(5, std::string(13, '0')));
    const auto scaled = image.ScaledWith(0, 6, 3);
    EXPECT_EQ(Bits(*scaled), std::vector<std::string>(3, "000000"));
    EXPECT_EQ(scaled->GetPolarity(), 1);
}

TEST(OvResize, ThinnedBitmapUsesEveryThirdPixelOf160)
{
    // f = (160 / 80 + 160 / 40) / 2 = 3: the 54 used columns are 0, 3, ..., 159, scaled 1:1.
    std::string row(160, '0');
    for (std::uint32_t x = 0; x < 160; x += 3) row[x] = '1';
    OvBitmapImage image(160, 1);
    image.SetPolarity(0);
    image.SetBackground(1);
    SetBits(image, {row});
    const auto thinned = image.ScaledWith(1, 54, 1);
    EXPECT_EQ(Bits(*thinned)[0], std::string(54, '1'));
    EXPECT_EQ(thinned->GetPolarity(), 0);
    EXPECT_EQ(thinned->GetBackground(), 1u);
    // Without thinning a third of every destination pixel is covered.
    EXPECT_EQ(Bits(*image.ScaledWith(0, 54, 1))[0], std::string(54, '0'));
}

// ---- Rotation ----

TEST(OvRotate, AnglesMapToQuarterTurns)
{
    const double pi = std::numbers::pi;
    const std::pair<double, std::uint32_t> cases[] = {
        {0, 0}, {pi / 2, 1}, {pi, 2}, {3 * pi / 2, 3}, {-pi / 2, 3}, {2 * pi, 0}, {5 * pi / 2, 1},
        {pi / 2 - 1e-7, 1}, {0.000001, 0},
        // Multiples of the single-precision pi: only the whole degrees modulo 360 count.
        {1e10 * 3.1415927f, 0}, {1e10 * 3.1415927f + pi / 2, 1}};
    for (const auto& [angle, turns] : cases) EXPECT_EQ(QuarterTurnsOf(angle), turns) << angle;
    ExpectError(errBadValue, [] { QuarterTurnsOf(std::nan("")); });
}

TEST(OvRotate, QuarterTurnOfThreeByTwoPutsBottomLeftAtTopLeft)
{
    // Source pixels numbered 0..5 row by row: 0 1 2 / 3 4 5.
    OvIndexedImage image(3, 2, nullptr);
    SetStoreBytes(image, {0, 1, 2, 3, 4, 5});
    const std::pair<double, Bytes> cases[] = {
        {std::numbers::pi / 2, {3, 0, 4, 1, 5, 2}},
        {std::numbers::pi, {5, 4, 3, 2, 1, 0}},
        {3 * std::numbers::pi / 2, {2, 5, 1, 4, 0, 3}},
        {0.000001, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& [angle, expected] : cases) {
        const auto turned = image.RotatedFill(angle, {});
        ASSERT_EQ(turned->GetKind(), kindIndexedImage);
        EXPECT_EQ(StoreBytes(static_cast<const OvRealImage&>(*turned)), expected) << angle;
    }
    EXPECT_EQ(image.RotatedQuarter(std::numbers::pi / 2)->GetWidth(), 2u);
}

TEST(OvRotate, QuarterTurnOfBitmapKeepsBitOrderAndMeaning)
{
    OvBitmapImage image(9, 2);
    image.SetPolarity(0);
    SetBits(image, {"100000001", "010000000"});
    const auto turned = image.RotatedQuarter(std::numbers::pi / 2);
    EXPECT_EQ(Bits(*turned), (std::vector<std::string>{"01", "10", "00", "00", "00", "00", "00", "00", "01"}));
    EXPECT_EQ(static_cast<const OvBitmapImage&>(*turned).GetPolarity(), 0);
    const auto rgb = PatternRGB(2, 1).RotatedQuarter(std::numbers::pi);
    EXPECT_EQ(StoreBytes(static_cast<const OvRealImage&>(*rgb)), (Bytes{122, 159, 196, 11, 48, 85}));
}

TEST(OvRotate, TenByTenByQuarterPiIsFifteenSquare)
{
    const OvRGBImage image = PatternRGB(10, 10);
    const auto rotated = image.Rotated(std::numbers::pi / 4);
    EXPECT_EQ(rotated->GetWidth(), 15u);
    EXPECT_EQ(rotated->GetHeight(), 15u);
}

TEST(OvRotate, IndexedRotatesIntoRGBWithTheBackgroundAsFill)
{
    const OvColorTable table = Table({{9, 8, 7}, {200, 100, 50}});
    OvIndexedImage image(6, 4, &table);
    SetStoreBytes(image, Bytes(24, 1));
    const auto rotated = image.Rotated(std::numbers::pi / 6);
    ASSERT_EQ(rotated->GetKind(), kindRGBImage);
    ASSERT_EQ(rotated->GetWidth(), 7u);  // 6 cos + 4 sin = 7.2, 4 cos + 6 sin = 6.5 made odd
    ASSERT_EQ(rotated->GetHeight(), 7u);
    // The centre blends four source pixels, each part truncated; the corner blends in the fill (entry 0,
    // the background index).
    const Bytes pixels = StoreBytes(static_cast<const OvRealImage&>(*rotated));
    const std::size_t centre = (3 * 7 + 3) * 3;
    for (std::size_t c = 0; c < 3; ++c) {
        const std::uint8_t source = Bytes{200, 100, 50}[c];
        EXPECT_LE(pixels[centre + c], source);
        EXPECT_GE(pixels[centre + c], source - 3);
        EXPECT_LT(pixels[c], source - 3);
    }
}

TEST(OvRotate, IndicesBeyondTheTableRotateAsBlack)
{
    const OvColorTable table = Table({{255, 255, 255}});
    OvIndexedImage image(6, 6, &table);
    SetStoreBytes(image, Bytes(36, 7));
    const auto rotated = image.RotatedFill(std::numbers::pi / 6, {255, 255, 255});
    const Bytes pixels = StoreBytes(static_cast<const OvRealImage&>(*rotated));
    const std::size_t centre = (rotated->GetHeight() / 2 * rotated->GetWidth() + rotated->GetWidth() / 2) * 3;
    EXPECT_EQ(Bytes(pixels.begin() + centre, pixels.begin() + centre + 3), (Bytes{0, 0, 0}));
}

TEST(OvRotate, AreaWeightingMatchesHandWorkedSums)
{
    // cos 0.8, sin 0.6 on a 2 x 2 source, one result pixel: u = 1 + 0.4 - 0.3 = 1.1, v = 1 + 0.3 + 0.4 = 1.7.
    // Columns 0 and 1 weigh 0.4 and 0.6, rows 1 and 2 weigh 0.8 and 0.2; row 2 is outside (fill 55).
    // Red: 101 * 0.32 -> 32, 203 * 0.48 -> 97, 55 * 0.08 -> 4, 55 * 0.12 -> 6: 139.
    const Bytes src{0, 0, 0, 0, 0, 0, 101, 250, 0, 203, 250, 0};
    Bytes dst(3, 0);
    RotateRGBAreaWeighted({src.data(), 6, 2, 2}, {dst.data(), 3, 1, 1}, OvRotation{0.8, 0.6, 1, 1}, OvColor{55, 250, 0});
    EXPECT_EQ(dst[0], 139);
    EXPECT_EQ(dst[1], 249) << "each of the four parts is truncated on its own";
    EXPECT_EQ(dst[2], 0);
}

TEST(OvRotate, UnrotatedPlanCopiesPixelsAndFarOutsideIsPlainFill)
{
    // With cosine 1 every sample sits on a pixel centre: weights 1 and 0. A result 8 pixels wider than
    // a 1-pixel source reaches 4 columns beyond it on each side; the outermost are far outside.
    const Bytes src{10, 20, 30};
    Bytes dst(9 * 3, 0);
    RotateRGBAreaWeighted({src.data(), 3, 1, 1}, {dst.data(), 27, 9, 1}, OvRotation{1, 0, 9, 1}, OvColor{1, 2, 3});
    for (std::uint32_t x = 0; x < 9; ++x) {
        const Bytes expected = x == 4 ? Bytes{10, 20, 30} : Bytes{1, 2, 3};
        EXPECT_EQ(Bytes(dst.begin() + 3 * x, dst.begin() + 3 * x + 3), expected) << x;
    }
}

TEST(OvRotate, BitmapRotationCopiesNearestBitsAndFillsByBrightness)
{
    OvBitmapImage image(10, 10);
    SetBits(image, std::vector<std::string>(10, std::string(10, '0')));
    const auto dark = image.RotatedFill(std::numbers::pi / 4, {0, 0, 0});
    const auto light = image.RotatedFill(std::numbers::pi / 4, {255, 255, 255});
    const auto darkBits = Bits(*dark);
    const auto lightBits = Bits(*light);
    ASSERT_EQ(darkBits.size(), 15u);
    EXPECT_EQ(darkBits[0][0], '1') << "black fill is the transparent bit, polarity 1";
    EXPECT_EQ(lightBits[0][0], '0');
    EXPECT_EQ(darkBits[7][7], '0') << "the centre comes from the source";
    ExpectError(errBadValue, [&] {
        OvBitmapImage other(3, 3);
        other.SetBackground(2);
        other.Rotated(1.0);
    });
}

// Pad bits of every result row are what the result's own clearing wrote, never the source's: with
// polarity 0 and background 0 clearing writes 0 bytes, while the source's pad bits are all 1.
TEST(OvTransform, BitmapResultsKeepPadBitsOutOfTheSource)
{
    OvBitmapImage image(9, 9);
    image.SetPolarity(0);
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < 9; ++y) rows.push_back(std::string("110100111").substr(y % 3) + std::string(y % 3, '1'));
    SetBits(image, rows);
    const std::unique_ptr<OvImage> results[] = {
        image.FlippedHorizontally(), image.FlippedVertically(), image.RotatedQuarter(std::numbers::pi / 2),
        image.RotatedFill(std::numbers::pi / 4, {}), image.ScaledWith(0, 9, 9), image.ScaledWith(1, 13, 5)};
    for (const auto& result : results) {
        const auto& bitmap = static_cast<const OvBitmapImage&>(*result);
        const std::uint32_t padBits = bitmap.GetRowBytes() * 8 - bitmap.GetWidth();
        ASSERT_GT(padBits, 0u);
        const OvPixelLock lock(bitmap);
        for (std::uint32_t y = 0; y < bitmap.GetHeight(); ++y)
            EXPECT_EQ(lock.Row(y)[bitmap.GetRowBytes() - 1] & ((1u << padBits) - 1), 0u) << bitmap.GetWidth() << " row " << y;
    }
}

TEST(OvRotate, TransformsRefuseEmptyOrLockedSources)
{
    OvRGBImage empty(0, 3);
    ExpectError(errBadValue, [&] { empty.RotatedFill(1.0, {}); });
    ExpectError(errBadValue, [&] { empty.RotatedQuarter(1.0); });
    OvRGBImage image = PatternRGB(3, 3);
    const OvPixelLock held(image);
    ExpectError(errBadValue, [&] { image.RotatedFill(1.0, {}); });
    ExpectError(errBadValue, [&] { image.ScaledWith(0, 2, 2); });
}

} // namespace
