// PTOptLosslessChoice: the pixels of a lossless frame that may either show their color or stay
// transparent (the screen under them shows that color already) get whichever of the two lets the
// frame's LZW strings run longer. The choice follows the encoder's own parse (longest known string
// first, the table emptied once code 4095 is assigned), so the strings it builds are the ones the
// encoder then finds; the decoded pixels are the same either way.
#pragma once

#include <cstdint>
#include <vector>

// indices: a frame's pixels in encoding order, each the index of its color. Where either[i] is set,
// indices[i] may become transparentIndex instead; codeSize is the frame's LZW minimum code size.
void ChooseEitherPixels(std::vector<std::uint8_t>& indices, const std::vector<bool>& either, std::uint8_t transparentIndex,
                        std::uint8_t codeSize);
