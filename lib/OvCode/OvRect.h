// OvRect and OvPoint: pixel rectangles and positions of the image model.
#pragma once

#include <cstdint>

// Columns left to right - 1 and rows top to bottom - 1. The vertical end comes before the horizontal
// end in the field order, so aggregate initialisation reads {left, top, bottom, right}.
struct OvRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::uint32_t right = 0;

    std::uint32_t Width() const { return right - left; }
    std::uint32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }

    friend bool operator==(const OvRect&, const OvRect&) = default;
};

struct OvPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const OvPoint&, const OvPoint&) = default;
};
