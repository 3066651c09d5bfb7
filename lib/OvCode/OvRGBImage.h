// OvRGBImage: true-color pixels, three bytes each (red, green, blue).
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColor.h"
#include "OvCode/OvRealImage.h"

class OvRGBImage : public OvRealImage {
public:
    // When clear is set, every pixel becomes the background color (black after construction).
    OvRGBImage(std::uint32_t width, std::uint32_t height, OvRowBytesFunc rowBytesFunc = DefaultRowBytes,
               std::unique_ptr<OvBaseBuffer> buffer = nullptr, bool clear = true);
    OvRGBImage(const OvRGBImage& image, OvRowBytesFunc rowBytesFunc = DefaultRowBytes,
               std::unique_ptr<OvBaseBuffer> buffer = nullptr);

    void CopyFrom(const OvRGBImage& image);

    const OvColor& GetBackgroundColor() const { return backgroundColor; }
    void SetBackgroundColor(const OvColor& color) { backgroundColor = color; }

    // Overridden virtual operations (slot numbers as in OvImage and OvRealImage).
    std::unique_ptr<OvImage> Clone() const override;                                          // 0
    void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 10
                 std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                 std::uint32_t blueOffset, std::uint8_t* dst) const override;
    std::unique_ptr<OvImage> Rotated(double angle) const override;                            // 13
    std::unique_ptr<OvImage> RotatedFill(double angle, const OvColor& fillColor) const override; // 14
    std::unique_ptr<OvImage> Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const override; // 17
    std::unique_ptr<OvRealImage> NewOfSize(const OvRect& rect) const override;                // 26
    void ClearPixels() override;                                                              // 31
    std::unique_ptr<OvImage> RotatedQuarter(double angle) const override;                     // 35

    // Per-channel resampling: method 0 spreads source boxes, any other averages areas (OvResize).
    std::unique_ptr<OvRGBImage> ScaledWith(std::uint32_t method, std::uint32_t newWidth,
                                           std::uint32_t newHeight) const;

private:
    OvColor backgroundColor;
};
