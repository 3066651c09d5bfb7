// The three pixel classes: indexed (palette, color counting, renumbering, the out-of-table policy),
// RGB and bitmap (polarity, background, masks).
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvRGBImage.h"
#include "OvImageTestSupport.h"
#include "OvPixelLoopTestSupport.h"

namespace {

// Four distinct colors for palette entries 0 to 3, so each index in a store maps to a color that
// can be told apart in AsRGB output.
constexpr OvColor kRed{255, 0, 0};
constexpr OvColor kGreen{0, 255, 0};
constexpr OvColor kBlue{0, 0, 255};
constexpr OvColor kWhite{255, 255, 255};

// Builds a four-entry table with red, green, blue and white at indices 0 to 3. Indices 4 and above
// lie beyond it, and several cases rely on that to reach the out-of-table path.
OvColorTable FourColors()
{
    OvColorTable table(4);
    table.SetColor(0, kRed);
    table.SetColor(1, kGreen);
    table.SetColor(2, kBlue);
    table.SetColor(3, kWhite);
    return table;
}

// Packs the colors into consecutive red, green, blue byte triples, the layout AsRGB returns. For
// example, {kBlue, kWhite} gives 0,0,255,255,255,255.
std::vector<std::uint8_t> Repeat(std::initializer_list<OvColor> colors)
{
    std::vector<std::uint8_t> bytes;
    for (const OvColor& c : colors) bytes.insert(bytes.end(), {c.red, c.green, c.blue});
    return bytes;
}

// Without a table the image gets a one-entry black palette and one zero byte per pixel. So 3x2
// gives 6 store bytes and 18 RGB bytes, all zero.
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
    // Rect {left 0, top 0, bottom 1, right 2} covers both pixels. Index 2 (blue) fills bytes 1 to
    // 3 with 0,0,255 and index 3 (white) fills bytes 5 to 7 with 255s. Bytes 0 and 4 are not in
    // any channel offset, so they keep the prefilled 7.
    image.ReadRGB(OvRect{0, 0, 1, 2}, 0, 0, 8, 4, 1, 2, 3, argb.data());
    EXPECT_EQ(argb, (std::vector<std::uint8_t>{7, 0, 0, 255, 7, 255, 255, 255}));
    std::vector<std::uint8_t> bgr(6);
    // With red at offset 2 and blue at offset 0, blue is written as 255,0,0 in the buffer, and
    // white stays 255,255,255 in any order.
    image.ReadRGB(OvRect{0, 0, 1, 2}, 0, 0, 6, 3, 2, 1, 0, bgr.data());
    EXPECT_EQ(bgr, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255}));
}

TEST(OvIndexedImage, IndicesBeyondThePaletteReadAsBlack)
{
    // A one-entry table makes index 1 and index 255 both out of range. Both must read as black
    // rather than fault.
    OvColorTable table(1);
    table.SetColor(0, kRed);
    OvIndexedImage image(3, 1, &table);
    SetStoreBytes(image, {0, 1, 255});
    EXPECT_EQ(AsRGB(image), Repeat({kRed, OvColor{}, OvColor{}}));

    // Drawing goes through the same conversion.
    std::vector<std::uint8_t> dst(9, 0x11);
    // At opacity 1.0 every destination byte is replaced, so the 0x11 fill is gone and the result
    // equals the plain RGB conversion.
    image.DrawBlended(1.0, OvRect{0, 0, 1, 3}, 0, 0, 9, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(dst, Repeat({kRed, OvColor{}, OvColor{}}));
    OvBitmapImage allVisible(3, 1);
    // Background 1 followed by ClearPixels sets every pixel to logical 1, which is visible. The
    // masked draw must therefore write all three pixels, just like the unmasked draw.
    allVisible.SetBackground(1);
    allVisible.ClearPixels();
    std::fill(dst.begin(), dst.end(), 0x11);
    image.DrawThroughMask(&allVisible, OvRect{0, 0, 1, 3}, 0, 0, 9, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(dst, Repeat({kRed, OvColor{}, OvColor{}}));

    // The counters of all 256 indices exist, so counting such pixels stays inside them.
    std::array<std::uint32_t, 256> counts{};
    // counts is zeroed, and only the counter for the stored 255 is incremented. Counters 0 to 255
    // all exist, so any byte value is a valid slot.
    image.CountColorUse(counts.data());
    EXPECT_EQ(counts[255], 1u);
}

TEST(OvIndexedImage, CountColorUseAndItsHelpers)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(3, 2, &table);
    // Index 0 appears at positions 0, 3 and 4, and index 2 at positions 1, 2 and 5, so both end at
    // 3.
    SetStoreBytes(image, {0, 2, 2, 0, 0, 2});
    std::array<std::uint32_t, 256> counts;
    counts.fill(99);
    // Counters below the table count (0 to 3) are reset before counting; the 99 prefill only
    // survives from index 4 up.
    image.CountColorUse(counts.data());
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 3u);
    EXPECT_EQ(counts[3], 0u);
    EXPECT_EQ(counts[4], 99u);   // beyond the table's count: left as it was
    // Two of the four counters are nonzero, namely indices 0 and 2.
    EXPECT_EQ(CountUsedColors(counts.data(), 4), 2u);
    bool found = false;
    // Returns the first counter equal to zero, index 1, and sets found.
    EXPECT_EQ(FindUnusedColor(counts.data(), 4, found), 1u);
    EXPECT_TRUE(found);

    const std::array<std::uint32_t, 3> allUsed{1, 2, 3};
    // With no zero counter the result equals the count passed, 3, and found is cleared.
    EXPECT_EQ(FindUnusedColor(allUsed.data(), 3, found), 3u);
    EXPECT_FALSE(found);
}

TEST(OvIndexedImage, CountColorUseRefusesBadCalls)
{
    std::array<std::uint32_t, 256> counts{};
    const OvIndexedImage image(2, 2);
    // A null counter array is errBadArgument, while a zero-width image is errBadValue.
    ExpectError(errBadArgument, [&] { image.CountColorUse(nullptr); });
    ExpectError(errBadValue, [&] { OvIndexedImage(0, 3).CountColorUse(counts.data()); });
    {
        // While an OvPixelLock is held, counting is refused with errBadValue. The braces release
        // the lock before the masked calls below.
        const OvPixelLock held(image);
        ExpectError(errBadValue, [&] { image.CountColorUse(counts.data()); });
    }
    const OvBitmapImage mask(2, 2);
    ExpectError(errBadArgument, [&] { image.CountColorUseMasked(nullptr, &mask); });
    ExpectError(errBadArgument, [&] { image.CountColorUseMasked(counts.data(), nullptr); });
    const OvBitmapImage shorter(2, 1);
    // A mask whose size differs from the image (2x1 against 2x2) is errBadValue, not
    // errBadArgument.
    ExpectError(errBadValue, [&] { image.CountColorUseMasked(counts.data(), &shorter); });
}

TEST(OvIndexedImage, CountColorUseMaskedCountsVisiblePixelsOnly)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(3, 1, &table);
    SetStoreBytes(image, {1, 2, 3});
    std::array<std::uint32_t, 256> counts;
    counts.fill(5);

    // A new bitmap is all logical 0, which is hidden. Counters 0 to 3 are reset from 5 to 0, and
    // nothing is added to them.
    const OvBitmapImage transparent(3, 1);
    image.CountColorUseMasked(counts.data(), &transparent);
    EXPECT_EQ(std::vector<std::uint32_t>(counts.begin(), counts.begin() + 4), std::vector<std::uint32_t>(4, 0));

    OvBitmapImage middle(3, 1);
    // At the default polarity 1 a stored 0 means logical 1. In 0xBF only the second bit from the
    // top is 0, so only pixel 1 is visible.
    SetStoreBytes(middle, {0xBF});   // only pixel 1 visible
    image.CountColorUseMasked(counts.data(), &middle);
    // Pixel 1 holds index 2, so only counter 2 becomes 1.
    EXPECT_EQ(std::vector<std::uint32_t>(counts.begin(), counts.begin() + 4), (std::vector<std::uint32_t>{0, 0, 1, 0}));
}

TEST(OvIndexedImage, RemapAndReplaceRenumberPixelsOnly)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(4, 1, &table);
    SetStoreBytes(image, {3, 1, 3, 0});
    // Every pixel holding index 3 becomes 1; pixels holding 0 and 1 are untouched.
    image.ReplaceIndex(3, 1);
    EXPECT_EQ(StoreBytes(image), (std::vector<std::uint8_t>{1, 1, 1, 0}));

    // Every unset map entry is 0. Only 0 and 1 occur, so {1,1,1,0} becomes {0,0,0,2}.
    std::array<std::uint8_t, 256> map{};
    map[0] = 2;
    map[1] = 0;
    image.RemapIndices(map.data());
    EXPECT_EQ(StoreBytes(image), (std::vector<std::uint8_t>{0, 0, 0, 2}));
    // Renumbering changes the pixel bytes only; the palette compares equal to the one given at
    // construction.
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
    // The palettes differ only in the order of red and green, yet the paste is refused. The target
    // keeps its zero bytes afterwards.
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{1, 0}, other); });
    EXPECT_EQ(StoreBytes(target), (std::vector<std::uint8_t>{0, 0}));

    OvIndexedImage same(1, 1, &table);
    SetStoreBytes(same, {3});
    // The palettes are equal, so the single byte 3 lands at column 1.
    target.Paste(OvPoint{1, 0}, same);
    EXPECT_EQ(StoreBytes(target), (std::vector<std::uint8_t>{0, 3}));
    // An indexed target refuses a bitmap source.
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{0, 0}, OvBitmapImage(1, 1)); });
}

TEST(OvIndexedImage, CloneAndCopyKeepTablePixelsAndBackground)
{
    const OvColorTable table = FourColors();
    // A zero-sized image still clones with its table.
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

    // The copy constructor keeps the store bytes, and the background index stays at its default of
    // 0.
    const OvIndexedImage copy(image);
    EXPECT_EQ(StoreBytes(copy), StoreBytes(image));
    EXPECT_EQ(copy.GetBackgroundIndex(), 0u);
}

TEST(OvIndexedImage, CropCarriesThePalette)
{
    const OvColorTable table = FourColors();
    OvIndexedImage image(3, 1, &table);
    SetStoreBytes(image, {1, 2, 3});
    // Rect left 1 to right 3 takes indices 2 and 3. AsRGB on the crop resolves them to blue and
    // white, which shows the crop has the same palette.
    const auto cropped = image.Crop(OvRect{1, 0, 1, 3});
    EXPECT_EQ(AsRGB(*cropped), Repeat({kBlue, kWhite}));
}

TEST(OvRGBImage, ClearUsesTheBackgroundColorAndCopiesKeepIt)
{
    OvRGBImage image(2, 1);
    // The store holds three bytes per pixel, red, green, blue, so StoreBytes and AsRGB match
    // Repeat directly. A new image is black.
    EXPECT_EQ(StoreBytes(image), std::vector<std::uint8_t>(6, 0));
    image.SetBackgroundColor(kBlue);
    // ClearPixels fills with the background color, not with zero.
    image.ClearPixels();
    EXPECT_EQ(StoreBytes(image), Repeat({kBlue, kBlue}));
    EXPECT_EQ(AsRGB(image), Repeat({kBlue, kBlue}));

    const auto clone = image.Clone();
    const auto& rgb = dynamic_cast<const OvRGBImage&>(*clone);
    EXPECT_EQ(rgb.GetBackgroundColor(), kBlue);
    EXPECT_EQ(StoreBytes(rgb), StoreBytes(image));
    // Cropping an RGB image yields an RGB image.
    EXPECT_EQ(image.Crop(OvRect{1, 0, 1, 2})->GetKind(), kindRGBImage);
}

TEST(OvBitmapImage, NewBitmapIsTransparentWithPolarityOne)
{
    // Each 13-pixel row rounds up to 2 bytes, so 2 rows give 4 bytes. All are 0xFF, because at
    // polarity 1 logical 0 is stored as 1.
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
    // The stored bit is the logical background XOR the polarity. For example, background 0 at
    // polarity 1 stores 1, hence 0xFF. Width 5 still fills the whole byte, including the 3 bits
    // past the width.
    for (const Case& c : {Case{0, 1, 0xFF}, Case{1, 1, 0x00}, Case{0, 0, 0x00}, Case{1, 0, 0xFF}}) {
        OvBitmapImage mask(5, 1);
        mask.SetBackground(c.background);
        mask.SetPolarity(c.polarity);
        mask.ClearPixels();
        EXPECT_EQ(StoreBytes(mask), std::vector<std::uint8_t>{c.storedByte}) << c.background << c.polarity;
        // In RGB, logical 1 reads as white and logical 0 as black, whatever the polarity.
        const std::uint8_t level = c.background ? 255 : 0;
        EXPECT_EQ(AsRGB(mask), std::vector<std::uint8_t>(15, level));
    }
}

TEST(OvBitmapImage, PolarityZeroReadsStoredOnesAsWhite)
{
    OvBitmapImage mask(2, 1);
    mask.SetPolarity(0);
    // 0x80 sets the top bit, which belongs to pixel 0, so bits run most-significant first. At
    // polarity 0, stored 1 is logical 1, which reads as white.
    SetStoreBytes(mask, {0x80});
    EXPECT_EQ(AsRGB(mask), Repeat({kWhite, OvColor{}}));
}

TEST(OvBitmapImage, PasteRequiresEqualPolarity)
{
    OvBitmapImage target(8, 1);
    OvBitmapImage source(2, 1);
    source.SetPolarity(0);
    // A polarity mismatch is refused with errBadValue. A bitmap target also refuses an indexed
    // source.
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{0, 0}, source); });
    ExpectError(errBadValue, [&] { target.Paste(OvPoint{0, 0}, OvIndexedImage(1, 1)); });
}

TEST(OvBitmapImage, CropAndCloneKeepPolarityAndBits)
{
    OvBitmapImage mask(10, 1);
    mask.SetPolarity(0);
    mask.SetBackground(1);
    SetStoreBytes(mask, {0xA5, 0xC0});
    // Rect left 4 to right 10 takes columns 4 to 9, giving a crop 6 pixels wide.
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
    // SetBackground accepts 2 without complaint; the refusal happens at Rotated.
    ExpectError(errBadValue, [&] { mask.Rotated(0.3); });
}

// ---- Row walks against pixel-by-pixel walks ----

// Runs (begin, end) of pixels in [begin, end) whose stored bit is bit, found one pixel at a time.
std::vector<std::pair<std::uint32_t, std::uint32_t>> RunsOneByOne(const std::uint8_t* row, std::uint32_t begin,
                                                                   std::uint32_t end, bool bit)
{
    // Builds half-open runs. A matching pixel extends the last run only if that run ends exactly
    // at this pixel; otherwise it starts a new one.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::uint32_t x = begin; x < end; ++x) {
        if (OvBitmapImage::StoredBitAt(row, x) != bit) continue;
        if (!runs.empty() && runs.back().second == x) ++runs.back().second; else runs.emplace_back(x, x + 1);
    }
    return runs;
}

TEST(OvBitmapImage, RowWalksMatchAPixelByPixelScan)
{
    for (std::uint32_t seed = 0; seed < 12; ++seed) {
        const std::vector<std::uint8_t> row = RunnyBytes(6, 3, seed);  // 48 pixels of 0x00, 0x01 and 0x02 bytes
        std::vector<std::uint8_t> bytes(row);
        // Byte value 1 becomes 0xFF and 0 becomes 0x00, giving whole-byte runs. Value 2 becomes a
        // byte that varies with the seed, so runs also start and end inside bytes.
        for (std::uint8_t& byte : bytes) byte = byte == 2 ? static_cast<std::uint8_t>(0x5A + seed) : byte ? 0xFF : 0x00;
        for (const bool bit : {false, true}) {
            // Every [begin, end) within the 48 pixels is checked, including empty ranges and ones
            // that start or end mid-byte.
            for (std::uint32_t begin = 0; begin <= 48; ++begin) {
                for (std::uint32_t end = begin; end <= 48; ++end) {
                    SCOPED_TRACE(testing::Message() << "seed " << seed << " bit " << bit << " [" << begin << ", " << end << ")");
                    const auto runs = RunsOneByOne(bytes.data(), begin, end, bit);
                    // FindStoredBit gives the first matching pixel, or end when there is none.
                    EXPECT_EQ(OvBitmapImage::FindStoredBit(bytes.data(), begin, end, bit), runs.empty() ? end : runs.front().first);
                    // FindStoredBitBackward gives one past the last matching pixel, or begin when
                    // there is none.
                    EXPECT_EQ(OvBitmapImage::FindStoredBitBackward(bytes.data(), begin, end, bit),
                              runs.empty() ? begin : runs.back().second);
                    std::vector<std::pair<std::uint32_t, std::uint32_t>> walked;
                    OvBitmapImage::ForEachStoredRun(bytes.data(), begin, end, bit,
                                                    [&](std::uint32_t from, std::uint32_t to) { walked.emplace_back(from, to); });
                    // ForEachStoredRun must report the same maximal runs, in the same order, as
                    // the one-at-a-time scan.
                    EXPECT_EQ(walked, runs);
                }
            }
        }
    }
}

TEST(OvBitmapImage, SetStoredBitsChangesExactlyTheRange)
{
    const std::vector<std::uint8_t> start{0x5A, 0x00, 0xFF, 0x3C, 0xA5, 0x81};
    for (const bool bit : {false, true}) {
        for (std::uint32_t begin = 0; begin <= 48; ++begin) {
            for (std::uint32_t end = begin; end <= 48; ++end) {
                std::vector<std::uint8_t> expected(start);
                for (std::uint32_t x = begin; x < end; ++x) OvBitmapImage::SetStoredBitAt(expected.data(), x, bit);
                std::vector<std::uint8_t> row(start);
                // Setting the range at once must equal setting each bit. Bits outside [begin, end)
                // in partial edge bytes must keep their starting values.
                OvBitmapImage::SetStoredBits(row.data(), begin, end, bit);
                EXPECT_EQ(row, expected) << "bit " << bit << " [" << begin << ", " << end << ")";
            }
        }
    }
}

TEST(OvBitmapImage, StoredBitBoundsMatchesAPixelScan)
{
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        const std::uint32_t width = 1 + seed % 21;
        const std::uint32_t height = 1 + seed % 5;
        OvBitmapImage bitmap(width, height);
        FillRunnyBits(bitmap, seed);
        // Width ranges over 1 to 21 and height over 1 to 5, and the sub-rectangle's left edge and
        // right edge vary with the seed. For example, seed 5 gives width 6, height 1, left 2, top
        // 0, bottom 1, right 5.
        const OvRect within{seed % 3 % width, seed % 2 % height, height, width - seed % 4 % width};
        for (const bool bit : {false, true}) {
            OvRect expected;
            // The lock stays held through the StoredBitBounds call below, so that call works on a
            // locked bitmap.
            const OvPixelLock lock(bitmap);
            for (std::uint32_t y = within.top; y < within.bottom; ++y) {
                for (std::uint32_t x = within.left; x < within.right; ++x) {
                    if (OvBitmapImage::StoredBitAt(lock.Row(y), x) != bit) continue;
                    // Rows are scanned top-down, so the first match fixes top. Later matches only
                    // widen left and right and push bottom down. With no match, the rect stays
                    // empty.
                    expected = expected.IsEmpty() ? OvRect{x, y, y + 1, x + 1}
                                                  : OvRect{std::min(expected.left, x), expected.top, y + 1, std::max(expected.right, x + 1)};
                }
            }
            EXPECT_EQ(bitmap.StoredBitBounds(within, bit), expected) << "seed " << seed << " bit " << bit;
        }
    }
}

// The store a crop or paste must leave: target's bytes with every pixel of the rectangle (target
// coordinates) set from source pixel (x - dx, y - dy), one bit at a time.
std::vector<std::uint8_t> CopiedBitByBit(const OvBitmapImage& source, const OvBitmapImage& target, const OvRect& rect,
                                         std::int64_t dx, std::int64_t dy)
{
    // Starts from the target's own bytes, so bits outside rect, padding included, must come out
    // unchanged. Each target pixel (x, y) takes source pixel (x - dx, y - dy).
    std::vector<std::uint8_t> bytes = StoreBytes(target);
    const OvPixelLock from(source);
    for (std::uint32_t y = rect.top; y < rect.bottom; ++y) {
        for (std::uint32_t x = rect.left; x < rect.right; ++x) {
            const bool bit = OvBitmapImage::StoredBitAt(from.Row(static_cast<std::uint32_t>(y - dy)), static_cast<std::uint32_t>(x - dx));
            OvBitmapImage::SetStoredBitAt(bytes.data() + static_cast<std::size_t>(y) * target.GetRowBytes(), x, bit);
        }
    }
    return bytes;
}

TEST(OvBitmapImage, CropAndPasteCopyBitsExactlyAtEveryAlignment)
{
    for (const std::uint8_t polarity : {0, 1}) {
        const OvBitmapImage source = RunnyBitmap(37, 2, polarity, polarity + 1);
        // Lefts 0 to 16 put the copy at every bit offset within a byte, including ones spanning
        // byte boundaries. Widths grow as 1, 2, 3, 4, 6, 8, 11 and so on, capped at 37 pixels.
        for (std::uint32_t left = 0; left < 17; ++left) {
            for (std::uint32_t width = 1; left + width <= 37; width += 1 + width / 4) {
                SCOPED_TRACE(testing::Message() << "polarity " << int(polarity) << " left " << left << " width " << width);
                const OvRect rect{left, 0, 2, left + width};
                const auto cropped = source.Crop(rect);
                const auto& bitmap = dynamic_cast<const OvBitmapImage&>(*cropped);
                const auto blank = source.NewOfSize(rect);
                // The crop is compared with a blank image of the same size, with dx = -left so
                // that crop column x reads source column x + left. Padding must therefore match
                // the blank's.
                EXPECT_EQ(StoreBytes(bitmap), CopiedBitByBit(source, dynamic_cast<const OvBitmapImage&>(*blank),
                                                             OvRect{0, 0, 2, width}, -std::int64_t{left}, 0));

                OvBitmapImage target = RunnyBitmap(40, 3, polarity, left + width);
                const OvBitmapImage piece = RunnyBitmap(width, 2, polarity, width);
                const std::vector<std::uint8_t> expected =
                    CopiedBitByBit(piece, target, OvRect{left, 1, 3, left + width}, left, 1);
                target.Paste(OvPoint{left, 1}, piece);
                EXPECT_EQ(StoreBytes(target), expected);
            }
        }
    }
}

TEST(OvIndexedImage, RunWalksMatchAPixelByPixelWalk)
{
    const OvColorTable table = FourColors();
    // The widths sit on and around byte multiples (7, 8, 9, 17, 33), as well as at 1 and 100.
    for (const std::uint32_t width : {1u, 7u, 8u, 9u, 17u, 33u, 100u}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        OvIndexedImage image(width, 3, &table);
        FillRunnyIndices(image, 6, width);  // indices 4 and 5 lie beyond the table
        const std::vector<std::uint8_t> pixels = StoreBytes(image);

        for (std::uint32_t begin = 0; begin < width; ++begin) {
            std::uint32_t end = begin + 1;
            while (end < width && pixels[end] == pixels[begin]) ++end;
            // IndexRunEnd returns the first position after begin whose byte differs, or width if
            // the run reaches the row end.
            EXPECT_EQ(OvIndexedImage::IndexRunEnd(pixels.data(), begin, width), end) << "begin " << begin;
        }

        // Counters of indices beyond the table are not reset, only added to.
        std::array<std::uint32_t, 256> expected;
        expected.fill(7);
        // Counters 0 to 3, inside the table, are reset to 0. The rest keep their 7 and are only
        // added to by pixels holding indices 4 and 5.
        std::fill_n(expected.begin(), 4, 0u);
        std::array<std::uint32_t, 256> counts;
        counts.fill(7);
        for (const std::uint8_t pixel : pixels) ++expected[pixel];
        image.CountColorUse(counts.data());
        EXPECT_EQ(counts, expected);

        for (const std::uint8_t polarity : {0, 1}) {
            const OvBitmapImage mask = RunnyBitmap(width, 3, polarity, width + polarity);
            const std::vector<bool> shown = LogicalValues(mask);
            expected.fill(7);
            std::fill_n(expected.begin(), 4, 0u);
            // A pixel counts only where the mask's logical value is 1, at either polarity.
            for (std::size_t k = 0; k < pixels.size(); ++k) expected[pixels[k]] += shown[k] ? 1 : 0;
            counts.fill(7);
            image.CountColorUseMasked(counts.data(), &mask);
            EXPECT_EQ(counts, expected) << "polarity " << int(polarity);
        }

        std::array<std::uint8_t, 256> map;
        // Entries wrap modulo 256. For example, 255 maps to 1788 mod 256, which is 252. Indices
        // beyond the table are renumbered too.
        for (std::uint32_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::vector<std::uint8_t> remapped(pixels);
        for (std::uint8_t& pixel : remapped) pixel = map[pixel];
        image.RemapIndices(map.data());
        EXPECT_EQ(StoreBytes(image), remapped);
    }
}

}  // namespace
