// The 15-bit inverse color map: for every 5-bit-per-channel color, the nearest palette entry.
#pragma once

#include <cstdint>

#include "OvCode/OvColorTable.h"

inline constexpr std::uint32_t kInverseColorMapSize = 32768;

// The color that 15-bit value v stands for. Red and green repeat their high three bits in the low
// bits; blue repeats its own low three bits, as the map has always been built.
OvColor InverseMapColor(std::uint32_t v);

// Fills map (32,768 bytes) with the index of the nearest palette entry for every 15-bit value.
// errBadArgument when the palette has no entries.
void MakeInverseColorMap(const OvColorTable& palette, std::uint8_t* map);
