// The greedy post-dither pass: swaps every A B A pixel-pair candidate to B A A without measuring,
// for frames too busy to measure each swap.
#pragma once

#include <cstdint>

#include "OvCode/OvIndexedImage.h"

void PostDither(OvIndexedImage& image);
// As PostDither, never touching a pair that holds transparentIndex.
void PostDitherKeeping(OvIndexedImage& image, std::uint8_t transparentIndex);
