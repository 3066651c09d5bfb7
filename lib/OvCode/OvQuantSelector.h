// The entry selector: which entries of a palette best serve an image.
#pragma once

#include <cstdint>

#include "OvCode/OvColorTable.h"

class OvImage;

// Sets selected[i] (256 flags) for the count palette entries nearest to the colors an octree
// quantizer finds in image; every flag is set when the palette has at most count entries.
// Precondition: count between 1 and 256. Returns selected.
std::uint8_t* SelectPaletteEntries(std::uint8_t* selected, const OvImage& image, const OvColorTable& palette,
                                   std::uint32_t count);
