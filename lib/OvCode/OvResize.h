// OvResize: resampling pixel rows to a new width and height with box filters in fixed point, 1,024 units
// per pixel. Colour routines work on three bytes per pixel (red, green, blue); the destination rows are
// written completely.
#pragma once

#include <cstdint>

#include "OvCode/OvPixelRows.h"

inline constexpr std::uint32_t kFixedOne = 1024;  // fixed-point units per pixel

// Source-driven: every source pixel spreads its value over the destination pixels its span overlaps;
// each contribution is truncated on its own.
void SpreadBoxResample(OvConstPixelRows src, OvPixelRows dst);

// Destination-driven: every destination pixel is the area-weighted mean of the source pixels it covers.
void AreaAverageResample(OvConstPixelRows src, OvPixelRows dst);

// As AreaAverageResample over one index byte per source pixel, read through palette; the mean colour, raised by 4 per channel, is stored as its entry in inverseMap
// (32,768 indices addressed by the colour's 5-bit red, green and blue).
void AreaAverageResampleIndexed(OvConstPixelRows src, OvPixelRows dst, const OvColorLookup& palette,
                                const std::uint8_t* inverseMap);

// One-bit rows: each destination bit is set where the stored 1 bits of the source cover at least half
// of it. With thin set, only every f-th source pixel along each axis is used (f grows with the side).
// Pad bits of the destination rows keep their values.
void ScaleBitmapCoverage(OvConstPixelRows src, OvPixelRows dst, bool thin);
