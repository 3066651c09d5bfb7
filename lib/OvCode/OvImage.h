// OvImage: the abstract interface of every picture in the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "OvCode/OvColor.h"
#include "OvCode/OvImgFmtFrameInfo.h"
#include "OvCode/OvRect.h"

// The concrete class of an image; fixed numbers.
enum OvImageKind : std::uint32_t {
    kindRealImage = 0,
    kindRGBImage = 1,
    kindBitmapImage = 4,
    kindIndexedImage = 5,
};

// A tile side with all bits set draws the whole rectangle in one tile.
inline constexpr std::uint32_t kWholeTile = 0xFFFFFFFFu;

// Drawing and conversion write into a caller's interleaved RGB area: destination pixel (x, y) starts
// at dst + y * dstRowBytes + x * dstPixelBytes, its channels at the three offsets within the pixel.
// A rectangle's pixel (x, y) lands on destination pixel (dstX + x - left, dstY + y - top).
class OvImage {
public:
    OvImage(std::uint32_t width, std::uint32_t height, std::uint32_t kind);
    OvImage(const OvImage&) = delete;
    OvImage& operator=(const OvImage&) = delete;

    // Virtual operations in their slot order.
    virtual std::unique_ptr<OvImage> Clone() const = 0;                                     // 0
    virtual void SetSize(std::uint32_t newWidth, std::uint32_t newHeight);                   // 1
    virtual std::uint32_t GetWidth() const { return width; }                                 // 2
    virtual std::uint32_t GetHeight() const { return height; }                               // 3
    virtual void SetTileSize(std::uint32_t newTileWidth, std::uint32_t newTileHeight);       // 4
    virtual OvImgFmtFrameInfo* GetInfo() const { return info.get(); }                        // 5
    virtual void SetInfo(std::unique_ptr<OvImgFmtFrameInfo> newInfo);                        // 6
    virtual void CopyInfoFrom(const OvImage& image);                                         // 7
    virtual std::unique_ptr<OvImgFmtFrameInfo> DetachInfo();                                 // 8
    virtual std::unique_ptr<OvImgFmtFrameInfo> ReplaceInfo(std::unique_ptr<OvImgFmtFrameInfo> newInfo); // 9
    virtual void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,           // 10
                         std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                         std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const = 0;
    virtual std::unique_ptr<OvImage> Crop(const OvRect& rect) const = 0;                    // 11
    virtual void Paste(const OvPoint& point, const OvImage& src) = 0;                        // 12
    virtual std::unique_ptr<OvImage> Rotated(double angle) const = 0;                        // 13
    virtual std::unique_ptr<OvImage> RotatedFill(double angle, const OvColor& fillColor) const = 0; // 14
    virtual std::unique_ptr<OvImage> FlippedHorizontally() const = 0;                        // 15
    virtual std::unique_ptr<OvImage> FlippedVertically() const = 0;                          // 16
    virtual std::unique_ptr<OvImage> Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const = 0; // 17
    virtual void DrawThroughMask(const OvImage* mask, const OvRect& rect, std::uint32_t dstX,  // 18
                                 std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                                 std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                                 std::uint8_t* dst) const = 0;
    virtual void DrawBlendedMasked(double opacity, const OvImage* mask, const OvRect& rect,     // 19
                                   std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                                   std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                                   std::uint32_t greenOffset, std::uint32_t blueOffset,
                                   std::uint8_t* dst) const = 0;
    virtual void DrawBlended(double opacity, const OvRect& rect, std::uint32_t dstX,           // 20
                             std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                             std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                             std::uint8_t* dst) const = 0;
    // Called on a mask: copies the tile src (3 bytes per pixel, srcRowBytes per row) into dst where
    // the mask lets it through.
    virtual void MaskTile(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,           // 21
                          std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                          std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                          std::uint32_t srcRowBytes, const std::uint8_t* src) const = 0;
    virtual void BlendTile(double opacity, const OvRect& rect, std::uint32_t dstX,              // 22
                           std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                           std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                           std::uint8_t* dst, std::uint32_t srcRowBytes, const std::uint8_t* src) const = 0;
    // Called on a mask.
    virtual void BlendTileMasked(double opacity, const OvRect& rect, std::uint32_t dstX,        // 23
                                 std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                                 std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                                 std::uint8_t* dst, std::uint32_t srcRowBytes,
                                 const std::uint8_t* src) const = 0;
    virtual ~OvImage() = default;                                                            // 24
    virtual void Reset();                                                                    // 25

    std::uint32_t GetKind() const { return kind; }
    std::uint32_t GetTileWidth() const { return tileWidth; }
    std::uint32_t GetTileHeight() const { return tileHeight; }

protected:
    std::uint32_t kind = kindRealImage;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<OvImgFmtFrameInfo> info;
    std::uint32_t tileWidth = 100;
    std::uint32_t tileHeight = 100;
};

// Visits every pixel (x, y) of rect with the address of its destination pixel, the one shared
// addressing of ReadRGB, FillRGB and the tile operations.
template <class VisitPixel>
void OvForEachDrawnPixel(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                         std::uint32_t dstPixelBytes, std::uint8_t* dst, VisitPixel visit)
{
    for (std::uint32_t y = rect.top; y < rect.bottom; ++y) {
        std::uint8_t* pixel = dst + static_cast<std::size_t>(dstY + (y - rect.top)) * dstRowBytes +
                              static_cast<std::size_t>(dstX) * dstPixelBytes;
        for (std::uint32_t x = rect.left; x < rect.right; ++x, pixel += dstPixelBytes) visit(x, y, pixel);
    }
}

inline void OvWriteColor(std::uint8_t* pixel, const OvColor& color, std::uint32_t redOffset, std::uint32_t greenOffset,
                         std::uint32_t blueOffset)
{
    pixel[redOffset] = color.red;
    pixel[greenOffset] = color.green;
    pixel[blueOffset] = color.blue;
}

// Writes color into every destination pixel of rect; the rectangle's coordinates are destination
// coordinates (dstX = dstY = 0).
void FillRGB(const OvColor& color, const OvRect& rect, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
             std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst);
