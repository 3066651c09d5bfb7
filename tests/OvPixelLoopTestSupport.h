// Pictures for checking the row and run walks of the pixel loops against plain pixel-by-pixel
// walks: palette pictures made of runs (long ones as well as single pixels, so that whole-word and
// whole-byte steps meet their edges) and bitmaps with random pad bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvIndexedImage.h"

// count bytes below valueCount in runs of 1 to 3 or of 8 to 40 equal values.
inline std::vector<std::uint8_t> RunnyBytes(std::size_t count, std::uint32_t valueCount, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        const auto value = static_cast<std::uint8_t>(random() % valueCount);
        const std::size_t run = random() % 2 ? 1 + random() % 3 : 8 + random() % 33;
        bytes.insert(bytes.end(), std::min(run, count - bytes.size()), value);
    }
    return bytes;
}

// Every stored byte, pad bits included, comes from runs of 0x00 and 0xFF bytes mixed with single
// random bytes.
inline void FillRunnyBits(OvBitmapImage& bitmap, std::uint32_t seed)
{
    const std::size_t size = static_cast<std::size_t>(bitmap.GetHeight()) * bitmap.GetRowBytes();
    std::vector<std::uint8_t> bytes = RunnyBytes(size, 3, seed);
    std::mt19937 random(seed);
    for (std::uint8_t& byte : bytes) byte = byte == 2 ? static_cast<std::uint8_t>(random()) : byte ? 0xFF : 0x00;
    const OvPixelLock lock(bitmap);
    std::copy(bytes.begin(), bytes.end(), lock.Base());
}

inline OvBitmapImage RunnyBitmap(std::uint32_t width, std::uint32_t height, std::uint8_t polarity, std::uint32_t seed)
{
    OvBitmapImage bitmap(width, height);
    bitmap.SetPolarity(polarity);
    FillRunnyBits(bitmap, seed);
    return bitmap;
}

inline void FillRunnyIndices(OvIndexedImage& image, std::uint32_t valueCount, std::uint32_t seed)
{
    const std::vector<std::uint8_t> bytes =
        RunnyBytes(static_cast<std::size_t>(image.GetWidth()) * image.GetHeight(), valueCount, seed);
    const OvPixelLock lock(image);
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(y) * image.GetWidth(), image.GetWidth(), lock.Row(y));
}

// The logical value of every pixel, row-major.
inline std::vector<bool> LogicalValues(const OvBitmapImage& bitmap)
{
    std::vector<bool> values;
    const OvPixelLock lock(bitmap);
    for (std::uint32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < bitmap.GetWidth(); ++x) values.push_back(bitmap.LogicalValueAt(lock.Row(y), x));
    return values;
}
