/*
 * Holds an image with three 8-bit samples per pixel, stored in red, green, blue order.
 * Construction and CopyFrom set the size, background color, pixels and info. ReadRGB copies drawn
 * pixels into a caller's buffer at chosen channel offsets. Rotation, scaling and new images of a
 * given size pass to shared helpers, and ClearPixels fills every pixel with the background color.
 */
#include "OvCode/OvRGBImage.h"

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"

OvRGBImage::OvRGBImage(std::uint32_t width, std::uint32_t height, OvRowBytesFunc rowBytesFunc,
                       std::unique_ptr<OvBaseBuffer> buffer, bool clear)
    : OvRealImage(width, height, 8, 3, rowBytesFunc, std::move(buffer), kindRGBImage, false)
{
    // Without clear, the pixels keep whatever the buffer held.
    if (clear) ClearPixels();
}

// The image is built unfilled, because CopyFrom overwrites every pixel anyway.
OvRGBImage::OvRGBImage(const OvRGBImage& image, OvRowBytesFunc rowBytesFunc, std::unique_ptr<OvBaseBuffer> buffer)
    : OvRGBImage(image.GetWidth(), image.GetHeight(), rowBytesFunc, std::move(buffer), false)
{
    CopyFrom(image);
}

void OvRGBImage::CopyFrom(const OvRGBImage& image)
{
    // Copying onto itself would resize and paste from the same pixels, so it is skipped.
    if (&image == this) return;
    // The size is set before the paste so that the pasted image at the origin covers the whole
    // target.
    SetSize(image.GetWidth(), image.GetHeight());
    backgroundColor = image.backgroundColor;
    Paste(OvPoint{0, 0}, image);
    CopyInfoFrom(image);
}

std::unique_ptr<OvImage> OvRGBImage::Clone() const
{
    // The clone starts at zero size and takes its real size from CopyFrom.
    auto copy = OV_NEW(OvRGBImage, 0, 0);
    copy->CopyFrom(*this);
    return copy;
}

void OvRGBImage::ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                         std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                         std::uint32_t blueOffset, std::uint8_t* dst) const
{
    const OvPixelLock lock(*this);
    OvForEachDrawnPixel(rect, dstX, dstY, dstRowBytes, dstPixelBytes, dst,
                        [&](std::uint32_t x, std::uint32_t y, std::uint8_t* pixel) {
                            // Each pixel takes 3 bytes, and x is widened before multiplying so
                            // that the offset does not overflow on wide rows.
                            const std::uint8_t* sample = lock.Row(y) + static_cast<std::size_t>(x) * 3;
                            // The offsets let the caller place the three channels at any byte
                            // position within each destination pixel.
                            OvWriteColor(pixel, OvColor{sample[0], sample[1], sample[2]}, redOffset, greenOffset,
                                         blueOffset);
                        });
}

std::unique_ptr<OvImage> OvRGBImage::Rotated(double angle) const
{
    // Areas uncovered by the rotation are filled with a default OvColor.
    return RotatedFill(angle, OvColor{});
}

std::unique_ptr<OvImage> OvRGBImage::Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const
{
    return ScaledWith(0, newWidth, newHeight);
}

std::unique_ptr<OvRealImage> OvRGBImage::NewOfSize(const OvRect& rect) const
{
    return OV_NEW(OvRGBImage, rect.Width(), rect.Height());
}

void OvRGBImage::ClearPixels()
{
    // Images without an allocated, non-empty buffer are left as they are.
    if (!pixels || !pixels->IsAllocated() || pixels->GetSize() == 0) return;
    const OvPixelLock lock(*this);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = lock.Row(y);
        for (std::uint32_t x = 0; x < width; ++x, pixel += 3) OvWriteColor(pixel, backgroundColor, 0, 1, 2);
    }
}
