// Nearest-color search shared by the selector, the index maps, the inverse color map and the remapper.
#pragma once

#include <array>
#include <cstdint>

#include "OvCode/OvColor.h"
#include "OvCode/OvColorTable.h"

// The child of an octree-style color cube at depth level (0 to 4) that holds color: bit 7 - level of
// red, green and blue, in that order from high to low.
inline std::uint32_t CubeChildIndex(OvColor color, std::uint32_t level)
{
    const std::uint32_t bit = 7 - level;
    return (((color.red >> bit) & 1u) << 2) | (((color.green >> bit) & 1u) << 1) | ((color.blue >> bit) & 1u);
}

// Sum of the squared differences of red, green and blue.
std::uint32_t ColorDistance(OvColor a, OvColor b);

// Index of the entry nearest to color, the lowest index winning a tie, among the count entries whose
// allowed flag is set (all of them when allowed is null). Returns count when no entry is allowed.
std::uint32_t FindNearestAllowed(const OvColor* entries, std::uint32_t count, OvColor color,
                                 const std::uint8_t* allowed);

// The same among the listed entry indices, which ascend; returns 0 for an empty list.
std::uint32_t FindNearestListed(const OvColor* entries, const std::uint8_t* indices, std::uint32_t indexCount,
                                OvColor color);

// A 256-entry lookup array of a table: per-pixel lookups through it read indices beyond the table as black.
std::array<OvColor, 256> ColorLookup(const OvColorTable& table);
