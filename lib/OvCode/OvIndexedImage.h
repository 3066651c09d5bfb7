// OvIndexedImage: the palette image, one byte per pixel indexing its own color table.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvRealImage.h"
#include "OvCode/OvValueRun.h"

class OvBitmapImage;

class OvIndexedImage : public OvRealImage {
public:
    // With a table, the image keeps a copy of it; without one, a single black entry.
    OvIndexedImage(std::uint32_t width, std::uint32_t height, const OvColorTable* table = nullptr,
                   OvRowBytesFunc rowBytesFunc = DefaultRowBytes, std::unique_ptr<OvBaseBuffer> buffer = nullptr,
                   bool clear = true);
    OvIndexedImage(const OvIndexedImage& image, OvRowBytesFunc rowBytesFunc = DefaultRowBytes,
                   std::unique_ptr<OvBaseBuffer> buffer = nullptr);

    void CopyFrom(const OvIndexedImage& image);

    OvColorTable& GetColorTable() { return colorTable; }
    const OvColorTable& GetColorTable() const { return colorTable; }
    std::uint8_t GetBackgroundIndex() const { return backgroundIndex; }

    // Overridden virtual operations (slot numbers as in OvImage and OvRealImage).
    std::unique_ptr<OvImage> Clone() const override;                                          // 0
    void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 10
                 std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                 std::uint32_t blueOffset, std::uint8_t* dst) const override;
    std::unique_ptr<OvImage> Rotated(double angle) const override;                            // 13
    std::unique_ptr<OvImage> RotatedFill(double angle, const OvColor& fillColor) const override; // 14
    std::unique_ptr<OvImage> Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const override; // 17
    std::unique_ptr<OvRealImage> NewOfSize(const OvRect& rect) const override;                // 26
    void CheckPasteSource(const OvPoint& point, const OvRealImage& src) const override;       // 27
    void ClearPixels() override;                                                              // 31
    std::unique_ptr<OvImage> RotatedQuarter(double angle) const override;                     // 35

    // Resampling through an inverse color map of the table, whatever the method (OvResize).
    std::unique_ptr<OvIndexedImage> ScaledWith(std::uint32_t method, std::uint32_t newWidth,
                                               std::uint32_t newHeight) const;

    // counts holds 256 counters; the first color-table-count of them are reset, then every pixel adds
    // one to the counter of its index.
    void CountColorUse(std::uint32_t* counts) const;
    // As CountColorUse, counting only pixels the mask shows (logical value 1).
    void CountColorUseMasked(std::uint32_t* counts, const OvBitmapImage* mask) const;
    // Every pixel index p becomes map[p] (map holds 256 bytes); the color table is left as it is.
    void RemapIndices(const std::uint8_t* map);
    void ReplaceIndex(std::uint8_t from, std::uint8_t to);

    // One past the run of pixels equal to row[begin] that starts at begin, at most end (begin < end).
    // A pixel that starts no run costs a single comparison.
    static std::uint32_t IndexRunEnd(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end)
    {
        const std::uint8_t index = row[begin];
        const std::uint32_t x = begin + 1;
        if (x == end || row[x] != index) return x;
        return static_cast<std::uint32_t>(OvValueRunEnd(row + x, row + end, index) - row);
    }

private:
    // The checks CountColorUse and CountColorUseMasked share, then the reset of the used counters.
    void StartCounting(std::uint32_t* counts) const;

    OvColorTable colorTable;
    std::uint8_t backgroundIndex = 0;
};

// Number of the first n counters that are not 0.
std::uint32_t CountUsedColors(const std::uint32_t* counts, std::uint32_t n);
// Lowest index below n whose counter is 0 (found true), or n with found false.
std::uint32_t FindUnusedColor(const std::uint32_t* counts, std::uint32_t n, bool& found);
