// OvPixelRows: a view of an image's locked pixel rows for the geometric transforms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "OvCode/OvColor.h"
#include "OvCode/OvRealImage.h"

template <class Byte>
struct OvPixelRowsOf {
    Byte* pixels;
    std::uint32_t stride;  // bytes from one row to the next
    std::uint32_t width;
    std::uint32_t height;

    Byte* Row(std::uint32_t y) const { return pixels + std::size_t{y} * stride; }
};

using OvPixelRows = OvPixelRowsOf<std::uint8_t>;
using OvConstPixelRows = OvPixelRowsOf<const std::uint8_t>;

// The colour of every possible index byte, built with ColorLookup (indices beyond a table read black).
using OvColorLookup = std::array<OvColor, 256>;

// The rows of an image while lock holds its pixels.
inline OvConstPixelRows ConstRowsOf(const OvRealImage& image, const OvPixelLock& lock)
{
    return {lock.Base(), image.GetRowBytes(), image.GetWidth(), image.GetHeight()};
}

inline OvPixelRows RowsOf(const OvRealImage& image, const OvPixelLock& lock)
{
    return {lock.Base(), image.GetRowBytes(), image.GetWidth(), image.GetHeight()};
}
