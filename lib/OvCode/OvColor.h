// OvColor: one color as three bytes, red, green, blue, in the byte order of a GIF color table.
#pragma once

#include <cstdint>

struct OvColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const OvColor&, const OvColor&) = default;
};

// Tables are read and written as count times 3 bytes, so a color must occupy exactly 3 bytes.
static_assert(sizeof(OvColor) == 3, "OvColor must be three packed bytes");
