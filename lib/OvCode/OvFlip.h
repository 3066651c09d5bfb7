// OvFlip: mirroring rows left to right and flipping images top to bottom, in place, on raw pixel rows.
#pragma once

#include <cstdint>

#include "OvCode/OvPixelRows.h"

void MirrorPixels32(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t width, std::uint32_t height);
void MirrorPixelsBytes(std::uint8_t* pixels, std::uint32_t bytesPerPixel, std::uint32_t stride,
                       std::uint32_t width, std::uint32_t height);
void MirrorBits(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t width, std::uint32_t height);
void FlipRows32(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t wordsPerRow, std::uint32_t height);
void FlipRowsBytes(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t bytesPerRow, std::uint32_t height);

// Chooses the mirroring routine for a pixel format: bits per sample 1 (with one sample), or a multiple of 8.
void MirrorRows(std::uint8_t* pixels, std::uint16_t bitsPerSample, std::uint16_t samplesPerPixel,
                std::uint32_t stride, std::uint32_t width, std::uint32_t height);
// Whole strides are exchanged, as 32-bit words when the stride allows it.
void FlipRows(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t height);
