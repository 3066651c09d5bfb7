// OvBitmapImage: one bit per pixel, leftmost pixel in the most significant bit of a byte. Above all
// the transparency mask of a frame: logical value 1 is white and visible, 0 black and transparent.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvRealImage.h"

class OvBitmapImage : public OvRealImage {
public:
    // When clear is set, every pixel takes the logical value of background (0 after construction).
    OvBitmapImage(std::uint32_t width, std::uint32_t height, OvRowBytesFunc rowBytesFunc = DefaultRowBytes,
                  std::unique_ptr<OvBaseBuffer> buffer = nullptr, bool clear = true);
    OvBitmapImage(const OvBitmapImage& image, OvRowBytesFunc rowBytesFunc = DefaultRowBytes,
                  std::unique_ptr<OvBaseBuffer> buffer = nullptr);

    void CopyFrom(const OvBitmapImage& image);

    std::uint32_t GetBackground() const { return background; }
    void SetBackground(std::uint32_t value) { background = value; }
    // logical value = stored bit XOR polarity; polarity is also the stored bit of a transparent pixel.
    std::uint8_t GetPolarity() const { return polarity; }
    void SetPolarity(std::uint8_t value) { polarity = value; }

    // Bit access within one row of a locked bitmap.
    static bool StoredBitAt(const std::uint8_t* row, std::uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }
    static void SetStoredBitAt(std::uint8_t* row, std::uint32_t x, bool bit)
    {
        const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
        row[x / 8] = static_cast<std::uint8_t>(bit ? row[x / 8] | mask : row[x / 8] & ~mask);
    }
    bool LogicalValueAt(const std::uint8_t* row, std::uint32_t x) const { return StoredBitAt(row, x) != (polarity != 0); }

    // Overridden virtual operations (slot numbers as in OvImage and OvRealImage).
    std::unique_ptr<OvImage> Clone() const override;                                          // 0
    void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 10
                 std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                 std::uint32_t blueOffset, std::uint8_t* dst) const override;
    std::unique_ptr<OvImage> Rotated(double angle) const override;                            // 13
    std::unique_ptr<OvImage> RotatedFill(double angle, const OvColor& fillColor) const override; // 14
    std::unique_ptr<OvImage> Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const override; // 17
    void BlendTileMasked(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, // 23
                         std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                         std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                         std::uint32_t srcRowBytes, const std::uint8_t* src) const override;
    std::unique_ptr<OvRealImage> NewOfSize(const OvRect& rect) const override;                // 26
    void CheckPasteSource(const OvPoint& point, const OvRealImage& src) const override;       // 27
    void MaskTile1(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 28
                   std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                   std::uint32_t blueOffset, std::uint8_t* dst, std::uint32_t srcRowBytes,
                   const std::uint8_t* src) const override;
    void ClearPixels() override;                                                              // 31
    std::unique_ptr<OvImage> RotatedQuarter(double angle) const override;                     // 35

    // Area-coverage resampling; a method other than 0 thins large sources first (OvResize).
    std::unique_ptr<OvBitmapImage> ScaledWith(std::uint32_t method, std::uint32_t newWidth,
                                              std::uint32_t newHeight) const;

private:
    std::uint32_t background = 0;
    std::uint8_t polarity = 1;
};
