// The image interface and the real-image pixel store: layout, resizing, cropping, pasting, info
// records and the tile-wise drawing operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvBuffer.h"
#include "OvCode/OvFormatName.h"
#include "OvCode/OvImgFmtFrameInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvRGBImage.h"
#include "OvImageTestSupport.h"

namespace {

// Carries a value so tests can tell a cloned info, a new object with the same value, from its
// original.
class TestInfo : public OvImgFmtFrameInfo {
public:
    explicit TestInfo(int value) : value(value) {}
    std::uint32_t GetFormatName(char* buffer, std::uint32_t bufferSize) const override
    {
        return OvCopyFormatName("TEST", buffer, bufferSize);
    }
    std::unique_ptr<OvImgFmtFrameInfo> Clone() const override { return std::make_unique<TestInfo>(value); }
    int value;
};

int InfoValue(const OvImage& image)
{
    // The static_cast assumes the image's info is present and is a TestInfo.
    return static_cast<const TestInfo*>(image.GetInfo())->value;
}

// A buffer whose blocks above a size limit cannot be obtained, to exercise failed allocation.
class LimitedBuffer : public OvBuffer {
public:
    explicit LimitedBuffer(std::uint32_t limit) : limit(limit) {}
    // New buffers made from this one keep the same limit, so a resize through it is limited too.
    std::unique_ptr<OvBaseBuffer> NewEmpty() const override { return std::make_unique<LimitedBuffer>(limit); }
    void* AllocateMemory(std::uint32_t size) override
    {
        // Blocks up to the limit are allowed; one byte more raises errOutOfMemory before anything
        // is allocated.
        if (size > limit) throw OV_ERROR(errOutOfMemory);
        return OvBuffer::AllocateMemory(size);
    }

private:
    std::uint32_t limit;
};

// An RGB image whose pixel (x, y) is (x, y, x + y), counting how often it is read.
class CountingRGBImage : public OvRGBImage {
public:
    // Channel values are cast to a byte, so they would wrap above 255; the images here are small
    // enough that x + y stays below 256, at most 251 for 250 by 3.
    CountingRGBImage(std::uint32_t width, std::uint32_t height) : OvRGBImage(width, height)
    {
        // The lock gives access to the pixel rows for the fill; each pixel takes three bytes, byte
        // 0 being red.
        const OvPixelLock lock(*this);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* pixel = lock.Row(y) + x * 3;
                pixel[0] = static_cast<std::uint8_t>(x);
                pixel[1] = static_cast<std::uint8_t>(y);
                pixel[2] = static_cast<std::uint8_t>(x + y);
            }
    }
    void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                 std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                 std::uint32_t blueOffset, std::uint8_t* dst) const override
    {
        // Each call is one tile read, which the drawing tests count before passing on to the real
        // read.
        ++reads;
        OvRGBImage::ReadRGB(rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst);
    }
    // Mutable because ReadRGB is const.
    mutable int reads = 0;
};

TEST(OvRealImage, RowsArePackedWithoutPadding)
{
    struct Case {
        std::unique_ptr<OvRealImage> image;
        std::uint32_t rowBytes;
        std::uint32_t kind;
    };
    std::vector<Case> cases;
    // 13 one-bit pixels need 13 bits, rounded up to 2 bytes; 5 RGB pixels take 15; 1 indexed pixel
    // takes 1.
    cases.push_back({std::make_unique<OvBitmapImage>(13, 2), 2, kindBitmapImage});
    cases.push_back({std::make_unique<OvRGBImage>(5, 2), 15, kindRGBImage});
    cases.push_back({std::make_unique<OvIndexedImage>(1, 2), 1, kindIndexedImage});
    for (const Case& c : cases) {
        EXPECT_EQ(c.image->GetRowBytes(), c.rowBytes);
        // The buffer holds the two rows with no padding between them.
        EXPECT_EQ(c.image->GetPixelBuffer()->GetSize(), 2 * c.rowBytes);
        EXPECT_EQ(c.image->GetKind(), c.kind);
        EXPECT_EQ(c.image->GetTileWidth(), 100u);
        EXPECT_EQ(c.image->GetTileHeight(), 100u);
    }
    EXPECT_EQ(DefaultRowBytes(nullptr, 16, 3, 4, 1), 24u);
    EXPECT_EQ(DefaultRowBytes(nullptr, 1, 1, 8, 1), 1u);
}

TEST(OvRealImage, SizeBeyondThirtyTwoBitsRaisesOutOfMemory)
{
    // 0x60000000 pixels of three bytes come to 0x120000000 bytes, and 0x10000 squared is 2^32,
    // both past 32 bits.
    ExpectError(errOutOfMemory, [] { OvRGBImage(0x60000000u, 1); });
    ExpectError(errOutOfMemory, [] { OvIndexedImage(0x10000u, 0x10000u); });
}

TEST(OvRealImage, SetSizeToSameSizeKeepsPixels)
{
    OvIndexedImage image(3, 2);
    SetStoreBytes(image, {1, 2, 3, 4, 5, 6});
    const OvBaseBuffer* before = image.GetPixelBuffer();
    image.SetSize(3, 2);
    // Same address: no new buffer was made.
    EXPECT_EQ(image.GetPixelBuffer(), before);
    EXPECT_EQ(StoreBytes(image), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(OvRealImage, SetSizeSwapsInANewBuffer)
{
    OvRGBImage image(2, 2);
    const OvBaseBuffer* before = image.GetPixelBuffer();
    // 5 by 3 RGB pixels need 15 bytes a row and 45 in all, so a new buffer replaces the old.
    image.SetSize(5, 3);
    EXPECT_NE(image.GetPixelBuffer(), before);
    EXPECT_EQ(image.GetWidth(), 5u);
    EXPECT_EQ(image.GetHeight(), 3u);
    EXPECT_EQ(image.GetRowBytes(), 15u);
    EXPECT_EQ(image.GetPixelBuffer()->GetSize(), 45u);
}

TEST(OvRealImage, FailedSetSizeLeavesImageIntact)
{
    // The limit of 10 lets the 6-byte store exist but not the 16 bytes of 4 by 4.
    OvIndexedImage image(3, 2, nullptr, DefaultRowBytes, std::make_unique<LimitedBuffer>(10));
    SetStoreBytes(image, {1, 2, 3, 4, 5, 6});
    // The failed resize leaves size, row bytes and pixels as before.
    ExpectError(errOutOfMemory, [&] { image.SetSize(4, 4); });
    EXPECT_EQ(image.GetWidth(), 3u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(image.GetRowBytes(), 3u);
    EXPECT_EQ(StoreBytes(image), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    // 5 by 2 is exactly 10 bytes, which the limit still allows.
    image.SetSize(5, 2);
    EXPECT_EQ(image.GetRowBytes(), 5u);
}

TEST(OvRealImage, FailedConstructionRaisesOutOfMemory)
{
    // A 10 by 10 RGB store of 300 bytes exceeds the 20-byte limit.
    ExpectError(errOutOfMemory, [] { OvRGBImage(10, 10, DefaultRowBytes, std::make_unique<LimitedBuffer>(20)); });
}

TEST(OvRealImage, CropTakesTheRectangleAndInfo)
{
    OvIndexedImage image(6, 5);
    std::vector<std::uint8_t> bytes(30);
    // Each byte holds its own offset, so byte 6r + c is row r, column c.
    for (std::uint8_t i = 0; i < 30; ++i) bytes[i] = i;
    SetStoreBytes(image, bytes);
    image.SetInfo(std::make_unique<TestInfo>(7));

    // The rectangle reads as left 2, top 1, bottom 4, right 5 with exclusive ends: columns 2 to 4
    // of rows 1 to 3, so bytes 8 to 10 come first.
    const auto cropped = image.Crop(OvRect{2, 1, 4, 5});
    const auto& indexed = dynamic_cast<const OvIndexedImage&>(*cropped);
    EXPECT_EQ(indexed.GetWidth(), 3u);
    EXPECT_EQ(indexed.GetHeight(), 3u);
    EXPECT_EQ(StoreBytes(indexed), (std::vector<std::uint8_t>{8, 9, 10, 14, 15, 16, 20, 21, 22}));
    EXPECT_EQ(InfoValue(indexed), 7);
    // The info is copied into a separate object.
    EXPECT_NE(indexed.GetInfo(), image.GetInfo());
}

TEST(OvRealImage, BitPasteKeepsBitsAroundTheTarget)
{
    OvBitmapImage target(16, 1);   // polarity 1, background 0: all stored bits 1
    OvBitmapImage source(4, 1, DefaultRowBytes, nullptr, false);
    SetStoreBytes(source, {0x50});   // stored bits 0101
    // Pasting at column 3 places the source bits inside the first byte, which becomes 1110 1011,
    // that is 0xEB; the second byte keeps 0xFF.
    target.Paste(OvPoint{3, 0}, source);
    // Columns 0-2 keep 111, columns 3-6 become 0101, the rest stays 1.
    EXPECT_EQ(StoreBytes(target), (std::vector<std::uint8_t>{0xEB, 0xFF}));
}

TEST(OvRealImage, BytePasteCopiesIntoTheRectangleOnly)
{
    OvIndexedImage target(4, 3);
    OvIndexedImage source(2, 2);
    SetStoreBytes(source, {1, 2, 3, 4});
    // Rows 1 and 2, columns 1 and 2 take the source; the other eight bytes keep 0.
    target.Paste(OvPoint{1, 1}, source);
    EXPECT_EQ(StoreBytes(target), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0}));
}

TEST(OvImage, InfoOwnershipOperations)
{
    OvRGBImage image(1, 1);
    EXPECT_EQ(image.GetInfo(), nullptr);
    image.SetInfo(std::make_unique<TestInfo>(1));

    OvRGBImage other(1, 1);
    // CopyInfoFrom clones the info of the other image.
    other.CopyInfoFrom(image);
    EXPECT_EQ(InfoValue(other), 1);
    // Copying from an image without info clears the info held.
    other.CopyInfoFrom(OvRGBImage(1, 1));
    EXPECT_EQ(other.GetInfo(), nullptr);

    // ReplaceInfo hands back the previous info rather than destroying it; DetachInfo hands out the
    // current one and leaves none.
    auto old = image.ReplaceInfo(std::make_unique<TestInfo>(2));
    EXPECT_EQ(static_cast<TestInfo&>(*old).value, 1);
    EXPECT_EQ(InfoValue(image), 2);
    auto detached = image.DetachInfo();
    EXPECT_EQ(image.GetInfo(), nullptr);
    EXPECT_EQ(static_cast<TestInfo&>(*detached).value, 2);
}

TEST(OvImgFmtFrameInfo, FormatNameNeverOverrunsTheBuffer)
{
    const TestInfo info(0);
    char buffer[8] = "xxxxxxx";
    // 5 is the four letters plus the terminating zero.
    EXPECT_EQ(info.GetFormatName(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer), "TEST");
    // With room for 3 the name is cut to TE plus its zero and 3 is returned; with no room nothing
    // is written and 0 is returned.
    EXPECT_EQ(info.GetFormatName(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer), "TE");
    EXPECT_EQ(info.GetFormatName(buffer, 0), 0u);
}

TEST(OvRealImage, BlendTileRoundsTowardTheSource)
{
    const OvRGBImage image(1, 1);
    struct Case {
        double opacity;
        std::uint8_t source;
        std::uint8_t destination;
        std::uint8_t expected;
    };
    // At half opacity 255 over 0 is 127.5, which becomes 128, and 0 over 255 becomes 127: halves
    // round toward the source. Opacity 1 gives the source, 0 the destination.
    for (const Case& c : {Case{0.5, 255, 0, 128}, Case{0.5, 0, 255, 127}, Case{1.0, 37, 200, 37},
                          Case{1.0, 200, 37, 200}, Case{0.0, 200, 37, 37}}) {
        const std::uint8_t src[3] = {c.source, c.source, c.source};
        std::uint8_t dst[3] = {c.destination, c.destination, c.destination};
        image.BlendTile(c.opacity, OvRect{0, 0, 1, 1}, 0, 0, 3, 3, 0, 1, 2, dst, 3, src);
        EXPECT_EQ(dst[0], c.expected) << c.opacity << " " << int(c.source) << " over " << int(c.destination);
    }
    std::uint8_t dst[3] = {};
    // A null source or destination is refused with errBadArgument.
    ExpectError(errBadArgument, [&] { image.BlendTile(1.0, OvRect{0, 0, 1, 1}, 0, 0, 3, 3, 0, 1, 2, dst, 3, nullptr); });
    ExpectError(errBadArgument, [&] { image.BlendTile(1.0, OvRect{0, 0, 1, 1}, 0, 0, 3, 3, 0, 1, 2, nullptr, 3, dst); });
}

TEST(OvRealImage, DrawingVisitsTilesOrOneWholeTile)
{
    CountingRGBImage image(250, 3);
    std::vector<std::uint8_t> dst(250 * 3 * 3);
    // With the default 100-pixel tiles the 250 columns split into 100, 100 and 50, three reads.
    image.DrawBlended(1.0, OvRect{0, 0, 3, 250}, 0, 0, 250 * 3, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(image.reads, 3);
    EXPECT_EQ(dst, AsRGB(image));

    image.reads = 0;
    // kWholeTile makes the whole rectangle one tile, read once.
    image.SetTileSize(kWholeTile, kWholeTile);
    image.DrawBlended(1.0, OvRect{0, 0, 3, 250}, 0, 0, 250 * 3, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(image.reads, 1);
}

TEST(OvRealImage, DrawingPlacesTheRectangleAtTheDestinationOffset)
{
    CountingRGBImage image(5, 4);
    // 2 by 3 tiles split the 3 by 3 rectangle, so placement is checked across tile edges.
    image.SetTileSize(2, 3);
    // A 4-byte blue-first destination of 4 x 3 pixels; rectangle {1, 1, 4, 4} lands at (1, 0).
    std::vector<std::uint8_t> dst(4 * 3 * 4, 0);
    // Destination pixels take 4 bytes with red at offset 2, green 1, blue 0; the fourth byte is
    // never written.
    image.DrawBlended(1.0, OvRect{1, 1, 4, 4}, 1, 0, 16, 4, 2, 1, 0, dst.data());
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint8_t* pixel = &dst[y * 16 + x * 4];
            const std::vector<std::uint8_t> got(pixel, pixel + 4);
            // Column 0 lies left of the destination offset and keeps 0; column x shows source
            // pixel (x, y + 1).
            if (x == 0) {
                EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 0, 0}));
            } else {
                const std::uint8_t sx = static_cast<std::uint8_t>(x), sy = static_cast<std::uint8_t>(y + 1);
                EXPECT_EQ(got, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(sx + sy), sy, sx, 0}));
            }
        }
}

TEST(OvRealImage, DrawingChecksMaskAndDestinationBeforeWriting)
{
    const CountingRGBImage image(4, 4);
    const OvBitmapImage wrongSize(4, 3);
    std::vector<std::uint8_t> dst(48, 0x11);
    const OvRect all{0, 0, 4, 4};
    // The 4 by 3 mask does not match the 4 by 4 image.
    ExpectError(errBadValue, [&] { image.DrawThroughMask(&wrongSize, all, 0, 0, 12, 3, 0, 1, 2, dst.data()); });
    ExpectError(errBadValue, [&] { image.DrawBlendedMasked(1.0, &wrongSize, all, 0, 0, 12, 3, 0, 1, 2, dst.data()); });
    // A null mask or destination is errBadArgument.
    ExpectError(errBadArgument, [&] { image.DrawThroughMask(nullptr, all, 0, 0, 12, 3, 0, 1, 2, dst.data()); });
    ExpectError(errBadArgument, [&] { image.DrawBlended(1.0, all, 0, 0, 12, 3, 0, 1, 2, nullptr); });
    // No call wrote a byte before raising its error.
    EXPECT_EQ(dst, std::vector<std::uint8_t>(48, 0x11));
}

TEST(OvRealImage, DrawThroughMaskCopiesOnlyVisiblePixels)
{
    const CountingRGBImage image(3, 2);
    const OvRect all{0, 0, 2, 3};
    const std::vector<std::uint8_t> background(18, 0x11);

    OvBitmapImage hidden(3, 2);   // every pixel logical 0
    std::vector<std::uint8_t> dst = background;
    // With every mask pixel at logical 0 nothing is drawn.
    image.DrawThroughMask(&hidden, all, 0, 0, 9, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(dst, background);

    OvBitmapImage shown(3, 2);
    // Background 1 then ClearPixels makes every mask pixel visible, so the whole image is copied.
    shown.SetBackground(1);
    shown.ClearPixels();
    image.DrawThroughMask(&shown, all, 0, 0, 9, 3, 0, 1, 2, dst.data());
    EXPECT_EQ(dst, AsRGB(image));

    // Only pixel (1, 0) visible: stored bit 0 with polarity 1.
    OvBitmapImage single(3, 2);
    // 0xBF is 1011 1111: only the second bit of the first row is 0; the second row is all 1.
    SetStoreBytes(single, {0xBF, 0xFF});
    dst = background;
    image.DrawThroughMask(&single, all, 0, 0, 9, 3, 0, 1, 2, dst.data());
    std::vector<std::uint8_t> expected = background;
    // Pixel (1, 0) is (1, 0, 1) and lands at bytes 3 to 5.
    expected[3] = 1;
    expected[4] = 0;
    expected[5] = 1;
    EXPECT_EQ(dst, expected);
}

TEST(OvRealImage, DrawBlendedMaskedBlendsOnlyVisiblePixels)
{
    OvRGBImage white(2, 1);
    white.SetBackgroundColor(OvColor{255, 255, 255});
    white.ClearPixels();
    OvBitmapImage mask(2, 1);
    SetStoreBytes(mask, {0x7F});   // pixel 0 visible, pixel 1 transparent
    std::vector<std::uint8_t> dst(6, 0);
    white.DrawBlendedMasked(0.5, &mask, OvRect{0, 0, 1, 2}, 0, 0, 6, 3, 0, 1, 2, dst.data());
    // White at half opacity over black is 127.5, rounded toward the source to 128; the hidden
    // pixel keeps 0.
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{128, 128, 128, 0, 0, 0}));
}

TEST(OvRealImage, MaskTileDependsOnDepth)
{
    const OvRGBImage rgb(1, 1);
    std::uint8_t dst[3] = {};
    const std::uint8_t src[3] = {};
    // An RGB image has neither masked tile operation.
    ExpectError(errNotImplemented, [&] { rgb.MaskTile(OvRect{0, 0, 1, 1}, 0, 0, 3, 3, 0, 1, 2, dst, 3, src); });
    ExpectError(errNotImplemented, [&] { rgb.BlendTileMasked(1.0, OvRect{0, 0, 1, 1}, 0, 0, 3, 3, 0, 1, 2, dst, 3, src); });
    const OvRealImage twoBit(1, 1, 2, 1, DefaultRowBytes, nullptr, kindRealImage, true);
    // twoBit is refused by its depth rather than as unimplemented.
    ExpectError(errBadDepth, [&] { twoBit.MaskTile(OvRect{0, 0, 1, 1}, 0, 0, 3, 3, 0, 1, 2, dst, 3, src); });
}

TEST(OvRealImage, PlainRealImageBasics)
{
    OvRealImage image(3, 2, 16, 1, DefaultRowBytes, nullptr, kindRealImage, true);
    // Three pixels in 6 bytes a row means 2 bytes a pixel; the two rows start zeroed.
    EXPECT_EQ(image.GetRowBytes(), 6u);
    EXPECT_EQ(StoreBytes(image), std::vector<std::uint8_t>(12, 0));
    // Clone is not implemented on the plain class, yet Crop works and keeps the kind.
    ExpectError(errNotImplemented, [&] { image.Clone(); });
    const auto cropped = image.Crop(OvRect{1, 0, 2, 3});
    EXPECT_EQ(cropped->GetKind(), kindRealImage);
    EXPECT_EQ(cropped->GetWidth(), 2u);
}

// Only the pixel classes transform; a plain real image has no class to make its results of.
TEST(OvImage, PlainRealImageTransformsRaiseNotImplemented)
{
    const OvRealImage image(2, 2, 8, 1, DefaultRowBytes, nullptr, kindRealImage, true);
    ExpectError(errNotImplemented, [&] { image.Rotated(0.5); });
    ExpectError(errNotImplemented, [&] { image.RotatedQuarter(0.0); });
    ExpectError(errNotImplemented, [&] { image.Scaled(1, 1); });
    ExpectError(errNotImplemented, [&] { image.FlippedHorizontally(); });
    ExpectError(errNotImplemented, [&] { image.FlippedVertically(); });
}

TEST(FillRGB, WritesTheRectangleInDestinationCoordinates)
{
    std::vector<std::uint8_t> dst(3 * 2 * 4, 0);
    // The rectangle picks row 1, columns 1 and 2 of the destination itself; each pixel is 4 bytes
    // with channels at offsets 1 to 3, so byte 0 stays 0.
    FillRGB(OvColor{1, 2, 3}, OvRect{1, 1, 2, 3}, 12, 4, 1, 2, 3, dst.data());
    std::vector<std::uint8_t> expected(24, 0);
    for (int x : {1, 2}) {
        expected[12 + x * 4 + 1] = 1;
        expected[12 + x * 4 + 2] = 2;
        expected[12 + x * 4 + 3] = 3;
    }
    EXPECT_EQ(dst, expected);
}

}  // namespace
