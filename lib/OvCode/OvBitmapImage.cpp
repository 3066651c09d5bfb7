/*
 * Stores a one-bit mask image and maps its bits to logical values through polarity, so that
 * drawing, copying and cropping agree on which pixels are visible. Copies and crops take
 * background and polarity from their source before clearing or pasting, since a paste is accepted
 * only between bitmaps of equal polarity. The drawing methods lock the pixels for their whole walk
 * and act on each pixel's logical value. The byte-wise row searches feed StoredBitBounds.
 */
#include "OvCode/OvBitmapImage.h"

#include <algorithm>
#include <cstring>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"

OvBitmapImage::OvBitmapImage(std::uint32_t width, std::uint32_t height, OvRowBytesFunc rowBytesFunc,
                             std::unique_ptr<OvBaseBuffer> buffer, bool clear)
    : OvRealImage(width, height, 1, 1, rowBytesFunc, std::move(buffer), kindBitmapImage, false)
{
    if (clear) ClearPixels();
}

OvBitmapImage::OvBitmapImage(const OvBitmapImage& image, OvRowBytesFunc rowBytesFunc,
                             std::unique_ptr<OvBaseBuffer> buffer)
    : OvBitmapImage(image.GetWidth(), image.GetHeight(), rowBytesFunc, std::move(buffer), false)
{
    CopyFrom(image);
}

void OvBitmapImage::CopyFrom(const OvBitmapImage& image)
{
    if (&image == this) return;
    // Background and polarity are taken before ClearPixels and Paste: the clear fills with the
    // source's background, and CheckPasteSource refuses a source whose polarity differs.
    SetSize(image.GetWidth(), image.GetHeight());
    background = image.background;
    polarity = image.polarity;
    // Paste copies pixel bits only; clearing first gives the pad bits of fresh memory a defined value.
    ClearPixels();
    Paste(OvPoint{0, 0}, image);
    CopyInfoFrom(image);
}

std::unique_ptr<OvImage> OvBitmapImage::Clone() const
{
    auto copy = OV_NEW(OvBitmapImage, 0, 0);
    copy->CopyFrom(*this);
    return copy;
}

void OvBitmapImage::ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                            std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                            std::uint32_t blueOffset, std::uint8_t* dst) const
{
    const OvPixelLock lock(*this);
    OvForEachDrawnPixel(rect, dstX, dstY, dstRowBytes, dstPixelBytes, dst,
                        [&](std::uint32_t x, std::uint32_t y, std::uint8_t* pixel) {
                            const std::uint8_t level = LogicalValueAt(lock.Row(y), x) ? 255 : 0;
                            OvWriteColor(pixel, OvColor{level, level, level}, redOffset, greenOffset, blueOffset);
                        });
}

std::unique_ptr<OvImage> OvBitmapImage::Rotated(double angle) const
{
    // Only a background of 0 or 1 maps to a fill level, 1 giving white and 0 black; any other
    // value is refused.
    if (background > 1) throw OV_ERROR(errBadValue);
    const std::uint8_t level = background == 1 ? 255 : 0;
    return RotatedFill(angle, OvColor{level, level, level});
}

std::unique_ptr<OvImage> OvBitmapImage::Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const
{
    return ScaledWith(0, newWidth, newHeight);
}

void OvBitmapImage::BlendTileMasked(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,
                                    std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                                    std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                                    std::uint32_t srcRowBytes, const std::uint8_t* src) const
{
    const OvPixelLock lock(*this);
    BlendTileWhere(opacity, rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst,
                   srcRowBytes, src, [&](std::uint32_t x, std::uint32_t y) { return LogicalValueAt(lock.Row(y), x); });
}

std::unique_ptr<OvRealImage> OvBitmapImage::NewOfSize(const OvRect& rect) const
{
    // A crop keeps this bitmap's polarity and background: its pixel bits are copied unchanged, so any
    // other polarity would invert what the cropped mask shows.
    auto image = OV_NEW(OvBitmapImage, rect.Width(), rect.Height(), DefaultRowBytes, nullptr, false);
    image->polarity = polarity;
    image->background = background;
    // The bitmap is built without clearing, so it is cleared here, after polarity and background
    // are set, which fills it with the background's stored bit.
    image->ClearPixels();
    return image;
}

void OvBitmapImage::CheckPasteSource(const OvPoint&, const OvRealImage& src) const
{
    // Stored bits mean the same only between bitmaps of equal polarity.
    const auto* bitmap = dynamic_cast<const OvBitmapImage*>(&src);
    if (!bitmap || bitmap->polarity != polarity) throw OV_ERROR(errBadValue);
}

void OvBitmapImage::MaskTile1(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                              std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                              std::uint32_t blueOffset, std::uint8_t* dst, std::uint32_t srcRowBytes,
                              const std::uint8_t* src) const
{
    const OvPixelLock lock(*this);
    OvForEachDrawnPixel(rect, dstX, dstY, dstRowBytes, dstPixelBytes, dst,
                        [&](std::uint32_t x, std::uint32_t y, std::uint8_t* pixel) {
                            // Pixels of logical value 0 keep the destination's colour; the others
                            // take the first three bytes of the tile sample at the same position.
                            if (!LogicalValueAt(lock.Row(y), x)) return;
                            const std::uint8_t* sample = TilePixel(rect, x, y, srcRowBytes, src);
                            OvWriteColor(pixel, OvColor{sample[0], sample[1], sample[2]}, redOffset, greenOffset,
                                         blueOffset);
                        });
}

void OvBitmapImage::ClearPixels()
{
    // Whole bytes are written, so the unused low bits of each row's last byte take the value too.
    FillPixelBytes((background ^ polarity) == 1 ? 0xFF : 0x00);
}

std::uint32_t OvBitmapImage::FindStoredBitBackward(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end,
                                                   bool bit)
{
    if (begin >= end) return begin;
    // Example: for end 11 the scan starts at byte 1 with the mask 0xFF << 5 cut to 0xE0, covering
    // x 8 to 10, then moves left byte by byte down to the byte of begin.
    std::uint64_t byte = (end - 1) / 8;
    const std::uint64_t firstByte = begin / 8;
    // The pixels from end on in its byte do not count.
    auto matches = static_cast<std::uint8_t>(MatchingBits(row, byte, bit) & (0xFFu << (7 - (end - 1) % 8)));
    while (matches == 0 && byte > firstByte) matches = MatchingBits(row, --byte, bit);
    if (matches == 0) return begin;
    // countr_zero finds the lowest set bit, which is the rightmost match: matches 0xE0 in byte 1
    // give last 8 + 7 - 5 = 10 and the result 11. Bits before begin in its byte were not masked,
    // so a match left of begin counts as none.
    const std::uint64_t last = byte * 8 + 7 - static_cast<std::uint64_t>(std::countr_zero(matches));
    return last >= begin ? static_cast<std::uint32_t>(last + 1) : begin;
}

void OvBitmapImage::SetStoredBits(std::uint8_t* row, std::uint32_t begin, std::uint32_t end, bool bit)
{
    // Example with begin 3 and end 21: bits 3 to 7 are set one by one, byte 1 (x 8 to 15) by
    // memset, then bits 16 to 20 one by one.
    for (; begin < end && begin % 8 != 0; ++begin) SetStoredBitAt(row, begin, bit);
    if (begin >= end) return;
    const std::uint32_t wholeBytes = (end - begin) / 8;
    std::memset(row + begin / 8, bit ? 0xFF : 0x00, wholeBytes);
    for (begin += wholeBytes * 8; begin < end; ++begin) SetStoredBitAt(row, begin, bit);
}

OvRect OvBitmapImage::StoredBitBounds(const OvRect& within, bool bit) const
{
    OvRect bounds;
    if (within.IsEmpty()) return bounds;
    const OvPixelLock lock(*this);
    // The first row with a match fixes the top; each later match moves the bottom to y + 1 and
    // widens left and right as needed.
    for (std::uint32_t y = within.top; y < within.bottom; ++y) {
        const std::uint8_t* row = lock.Row(y);
        const std::uint32_t first = FindStoredBit(row, within.left, within.right, bit);
        if (first == within.right) continue;
        // The backward search starts at first, which is itself a match, so end is at least first +
        // 1.
        const std::uint32_t end = FindStoredBitBackward(row, first, within.right, bit);
        if (bounds.IsEmpty()) {
            bounds = OvRect{first, y, y + 1, end};
            continue;
        }
        bounds = OvRect{std::min(bounds.left, first), bounds.top, y + 1, std::max(bounds.right, end)};
    }
    return bounds;
}
