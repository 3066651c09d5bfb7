/*
 * Holds the state that every image shares: kind, size, tile size and an owned format record, which
 * the info methods set, clone, detach or swap. Reset zeroes the size, drops the record and
 * restores 100 by 100 tiles. FillRGB paints one color through the shared pixel addressing.
 */
#include "OvCode/OvImage.h"

OvImage::OvImage(std::uint32_t width, std::uint32_t height, std::uint32_t kind)
{
    // The qualified call runs OvImage's own Reset before the kind and size are stored, so the
    // tiles and info start from their defaults.
    OvImage::Reset();
    this->kind = kind;
    this->width = width;
    this->height = height;
}

void OvImage::SetSize(std::uint32_t newWidth, std::uint32_t newHeight)
{
    width = newWidth;
    height = newHeight;
}

void OvImage::SetTileSize(std::uint32_t newTileWidth, std::uint32_t newTileHeight)
{
    tileWidth = newTileWidth;
    tileHeight = newTileHeight;
}

void OvImage::SetInfo(std::unique_ptr<OvImgFmtFrameInfo> newInfo)
{
    info = std::move(newInfo);
}

void OvImage::CopyInfoFrom(const OvImage& image)
{
    // The copy is made before the old record goes, so an image copying its own info keeps it.
    const OvImgFmtFrameInfo* other = image.GetInfo();
    SetInfo(other ? other->Clone() : nullptr);
}

std::unique_ptr<OvImgFmtFrameInfo> OvImage::DetachInfo()
{
    return std::move(info);
}

std::unique_ptr<OvImgFmtFrameInfo> OvImage::ReplaceInfo(std::unique_ptr<OvImgFmtFrameInfo> newInfo)
{
    // Detaching first empties info, so the old record goes back to the caller instead of being
    // destroyed by SetInfo.
    auto detached = DetachInfo();
    SetInfo(std::move(newInfo));
    return detached;
}

void OvImage::Reset()
{
    width = 0;
    height = 0;
    info.reset();
    tileWidth = 100;
    tileHeight = 100;
}

void FillRGB(const OvColor& color, const OvRect& rect, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
             std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst)
{
    // The rectangle's own left and top are passed as the destination origin, so each pixel lands
    // at its own coordinates.
    OvForEachDrawnPixel(rect, rect.left, rect.top, dstRowBytes, dstPixelBytes, dst,
                        [&](std::uint32_t, std::uint32_t, std::uint8_t* pixel) {
                            OvWriteColor(pixel, color, redOffset, greenOffset, blueOffset);
                        });
}
