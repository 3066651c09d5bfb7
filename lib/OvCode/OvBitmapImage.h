// OvBitmapImage: one bit per pixel, leftmost pixel in the most significant bit of a byte. Above all
// the transparency mask of a frame: logical value 1 is white and visible, 0 black and transparent.
#pragma once

#include <bit>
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
    // The stored bit of pixels whose logical value is value.
    bool StoredBitOf(bool value) const { return value != (polarity != 0); }

    // Whole-byte walks within one row: the first x in [begin, end) whose stored bit is bit (end when
    // there is none), and one past the last such x (begin when there is none). Bytes holding no such
    // bit are passed over at once, so long runs of the other value cost one step per 8 pixels.
    static std::uint32_t FindStoredBit(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end, bool bit)
    {
        if (begin >= end) return end;
        std::uint64_t byte = begin / 8;
        const std::uint64_t lastByte = (end - 1) / 8;
        // The pixels before begin in its byte do not count.
        auto matches = static_cast<std::uint8_t>(MatchingBits(row, byte, bit) & (0xFFu >> (begin % 8)));
        while (matches == 0 && byte < lastByte) matches = MatchingBits(row, ++byte, bit);
        if (matches == 0) return end;
        const std::uint64_t x = byte * 8 + static_cast<std::uint64_t>(std::countl_zero(matches));
        return x < end ? static_cast<std::uint32_t>(x) : end;
    }
    static std::uint32_t FindStoredBitBackward(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end,
                                               bool bit);
    // Sets the stored bit of every x in [begin, end) of one row to bit; the other bits stay.
    static void SetStoredBits(std::uint8_t* row, std::uint32_t begin, std::uint32_t end, bool bit);
    // Calls visit(begin, end) for every maximal run of pixels in [begin, end) of one row whose stored
    // bit is bit, left to right.
    template <class Visit>
    static void ForEachStoredRun(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end, bool bit, Visit visit)
    {
        for (std::uint32_t x = FindStoredBit(row, begin, end, bit); x < end;) {
            const std::uint32_t runEnd = FindStoredBit(row, x, end, !bit);
            visit(x, runEnd);
            x = FindStoredBit(row, runEnd, end, bit);
        }
    }
    // The smallest rectangle holding every pixel of within whose stored bit is bit; OvRect{} when
    // there is none. within must lie inside the bitmap.
    OvRect StoredBitBounds(const OvRect& within, bool bit) const;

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
    // The row's byte at byteIndex with a 1 wherever the stored bit equals bit.
    static std::uint8_t MatchingBits(const std::uint8_t* row, std::uint64_t byteIndex, bool bit)
    {
        return static_cast<std::uint8_t>(bit ? row[byteIndex] : ~row[byteIndex]);
    }

    std::uint32_t background = 0;
    std::uint8_t polarity = 1;
};
