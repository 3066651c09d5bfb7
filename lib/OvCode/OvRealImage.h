// OvRealImage: an image with a pixel store, rows of packed samples in one lockable buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvBaseBuffer.h"
#include "OvCode/OvImage.h"

class OvRealImage;

// Row length in bytes for an image of the given depth and size; chosen by an image's creator.
using OvRowBytesFunc = std::uint32_t (*)(const OvRealImage* image, std::uint16_t bitsPerSample,
                                         std::uint16_t samplesPerPixel, std::uint32_t width,
                                         std::uint32_t height);

// Rows packed without padding: (bitsPerSample / 8) * samplesPerPixel * width bytes for 8 and 16 bits,
// (samplesPerPixel * width + 7) / 8 bytes for 1 bit.
std::uint32_t DefaultRowBytes(const OvRealImage* image, std::uint16_t bitsPerSample,
                              std::uint16_t samplesPerPixel, std::uint32_t width, std::uint32_t height);

// Copies a rectangle of samples between two pixel stores of the same depth; the rectangles have the
// same size. 1-bit samples are copied bit by bit, so the bits around the rectangle are kept.
void CopyPixels(std::uint16_t bitsPerSample, std::uint16_t samplesPerPixel, std::uint32_t srcRowBytes,
                std::uint32_t dstRowBytes, const OvRect& srcRect, const OvRect& dstRect,
                const std::uint8_t* src, std::uint8_t* dst);

class OvRealImage : public OvImage {
public:
    // Takes buffer (or creates an OvBuffer when it is null), allocates the pixels and clears them when
    // clear is set. The image owns buffer from the start, so a failure deletes it with the image.
    OvRealImage(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerSample,
                std::uint16_t samplesPerPixel, OvRowBytesFunc rowBytesFunc,
                std::unique_ptr<OvBaseBuffer> buffer, std::uint32_t kind, bool clear);

    // Address of row 0. Locking only counts and never changes pixels, so it is allowed on a const
    // image; every Lock is paired with one UnlockPixels (OvPixelLock does that).
    std::uint8_t* LockPixels() const;
    void UnlockPixels() const;

    std::uint16_t GetBitsPerSample() const { return bitsPerSample; }
    std::uint16_t GetSamplesPerPixel() const { return samplesPerPixel; }
    OvRowBytesFunc GetRowBytesFunc() const { return rowBytesFunc; }
    OvBaseBuffer* GetPixelBuffer() const { return pixels.get(); }
    // True when someone holds a lock on the pixels.
    bool ArePixelsLocked() const { return pixels && pixels->GetLockCount() != 0; }

    // Virtual operations in their slot order (slots 0 to 25 as in OvImage).
    std::unique_ptr<OvImage> Clone() const override;                                          // 0
    void SetSize(std::uint32_t newWidth, std::uint32_t newHeight) override;                   // 1
    // 10: a plain real image has no color meaning; the pixel classes convert.
    void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                 std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                 std::uint32_t blueOffset, std::uint8_t* dst) const override;
    std::unique_ptr<OvImage> Crop(const OvRect& rect) const override;                        // 11
    void Paste(const OvPoint& point, const OvImage& src) override;                            // 12
    // 13, 14 and 17: a plain real image cannot rotate or scale and raises errNotImplemented rather
    // than hand back a null image a caller would dereference; the pixel classes override them.
    // 15 and 16 flip a copy made by Clone (OvFlip).
    std::unique_ptr<OvImage> Rotated(double angle) const override;                            // 13
    std::unique_ptr<OvImage> RotatedFill(double angle, const OvColor& fillColor) const override; // 14
    std::unique_ptr<OvImage> FlippedHorizontally() const override;                            // 15
    std::unique_ptr<OvImage> FlippedVertically() const override;                              // 16
    std::unique_ptr<OvImage> Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const override; // 17
    void DrawThroughMask(const OvImage* mask, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, // 18
                         std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                         std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const override;
    void DrawBlendedMasked(double opacity, const OvImage* mask, const OvRect& rect, std::uint32_t dstX, // 19
                           std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                           std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                           std::uint8_t* dst) const override;
    void DrawBlended(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,     // 20
                     std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                     std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const override;
    void MaskTile(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 21
                  std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                  std::uint32_t blueOffset, std::uint8_t* dst, std::uint32_t srcRowBytes,
                  const std::uint8_t* src) const override;
    void BlendTile(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,       // 22
                   std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                   std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                   std::uint32_t srcRowBytes, const std::uint8_t* src) const override;
    void BlendTileMasked(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, // 23
                         std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                         std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                         std::uint32_t srcRowBytes, const std::uint8_t* src) const override;
    ~OvRealImage() override;                                                                  // 24
    void Reset() override;                                                                    // 25
    virtual std::unique_ptr<OvRealImage> NewOfSize(const OvRect& rect) const;                 // 26
    virtual void CheckPasteSource(const OvPoint& point, const OvRealImage& src) const;        // 27
    virtual void MaskTile1(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,          // 28
                           std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                           std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                           std::uint32_t srcRowBytes, const std::uint8_t* src) const;
    virtual void MaskTile8(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,          // 29
                           std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                           std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                           std::uint32_t srcRowBytes, const std::uint8_t* src) const;
    virtual void MaskTile16(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,         // 30
                            std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                            std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                            std::uint32_t srcRowBytes, const std::uint8_t* src) const;
    virtual void ClearPixels();                                                               // 31
    virtual void AllocatePixels();                                                            // 32
    virtual void FreePixels();                                                                // 33
    virtual std::uint32_t GetRowBytes() const;                                                // 34
    // 35: quarter turns; only the pixel classes turn (OvRotate), a plain real image raises errNotImplemented.
    virtual std::unique_ptr<OvImage> RotatedQuarter(double angle) const;                      // 35

protected:
    // Raised by a drawing operation before any destination byte changes: errBadArgument without a
    // destination, errBadValue for a mask of another size.
    void CheckDrawTarget(const OvImage* mask, const std::uint8_t* dst) const;
    // Sets every byte of the pixel store to value; an image without size or memory is left alone.
    void FillPixelBytes(std::uint8_t value);
    // Blends the three channels of src (red, green, blue) into pixel with weight = truncation of
    // opacity * 256, rounding each step to the nearest value.
    static void BlendPixel(std::uint8_t* pixel, const std::uint8_t* src, int weight, std::uint32_t redOffset,
                           std::uint32_t greenOffset, std::uint32_t blueOffset);
    // Blends the tile src into dst at every rectangle pixel (x, y) for which shown(x, y) holds;
    // errBadArgument without a destination or a tile.
    template <class Shown>
    void BlendTileWhere(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,
                        std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                        std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                        std::uint32_t srcRowBytes, const std::uint8_t* src, Shown shown) const
    {
        if (!dst || !src) RaiseMissingArea();
        const int weight = static_cast<int>(opacity * 256.0);
        OvForEachDrawnPixel(rect, dstX, dstY, dstRowBytes, dstPixelBytes, dst,
                            [&](std::uint32_t x, std::uint32_t y, std::uint8_t* pixel) {
                                if (shown(x, y))
                                    BlendPixel(pixel, TilePixel(rect, x, y, srcRowBytes, src), weight, redOffset,
                                               greenOffset, blueOffset);
                            });
    }
    [[noreturn]] static void RaiseMissingArea();
    // The tile pixel that belongs to rectangle pixel (x, y): 3 bytes per pixel, srcRowBytes per row.
    static const std::uint8_t* TilePixel(const OvRect& rect, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t srcRowBytes, const std::uint8_t* src)
    {
        return src + static_cast<std::size_t>(y - rect.top) * srcRowBytes + static_cast<std::size_t>(x - rect.left) * 3;
    }

    std::unique_ptr<OvBaseBuffer> pixels;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint32_t rowBytes = 0;
    OvRowBytesFunc rowBytesFunc = DefaultRowBytes;

private:
    // Tile by tile: reads each tile as RGB and hands it to the mask's MaskTile, the mask's
    // BlendTileMasked or this image's BlendTile.
    enum class TileAction { mask, blend, blendMasked };
    void DrawTiles(TileAction action, double opacity, const OvImage* mask, const OvRect& rect,
                   std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                   std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                   std::uint8_t* dst) const;
};

// Scoped pixel lock: locks on construction and unlocks on every way out, errors included.
class OvPixelLock {
public:
    // The row length is read once: the image's size cannot change while its pixels are locked
    // without the memory going away, and pixel loops ask for rows at every step.
    explicit OvPixelLock(const OvRealImage& image)
        : image(image), rowBytes(image.GetRowBytes()), base(image.LockPixels())
    {
    }
    OvPixelLock(const OvPixelLock&) = delete;
    OvPixelLock& operator=(const OvPixelLock&) = delete;
    ~OvPixelLock() { image.UnlockPixels(); }

    std::uint8_t* Base() const { return base; }
    std::uint8_t* Row(std::uint32_t row) const { return base + static_cast<std::size_t>(row) * rowBytes; }

private:
    const OvRealImage& image;
    std::size_t rowBytes;
    std::uint8_t* base;
};
