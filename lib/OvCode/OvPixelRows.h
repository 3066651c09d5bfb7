// OvPixelRows: a view of an image's locked pixel rows for the geometric transforms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "OvCode/OvColor.h"

class OvColorTable;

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

// The colour of every possible index byte; indices at or beyond the table's count read as black, so a
// pixel loop never reads outside the table.
using OvColorLookup = std::array<OvColor, 256>;
OvColorLookup MakeColorLookup(const OvColorTable& table);
