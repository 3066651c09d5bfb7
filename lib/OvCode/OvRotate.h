// OvRotate: quarter turns and rotation by any angle of pixel rows. The image classes' RotatedQuarter and
// RotatedFill are built on these.
#pragma once

#include <cstdint>

#include "OvCode/OvColor.h"
#include "OvCode/OvPixelRows.h"

class OvBitmapImage;
class OvRealImage;

// Number of quarter turns, clockwise on screen, that an angle in radians comes to (0 to 3). Angles a
// hair short of a multiple of 90 degrees land on it.
std::uint32_t QuarterTurnsOf(double angle);

// Result pixel (x, y) of `turns` quarter turns (1 to 3) is a source pixel; dst is the turned size.
// bitsPerPixel is 1 (one-bit rows) or a multiple of 8.
void TurnPixelsQuarter(OvConstPixelRows src, OvPixelRows dst, std::uint32_t bitsPerPixel, std::uint32_t turns);

// The geometry of a rotation by any angle: cosine and sine of the negated angle and the result's size.
struct OvRotation {
    double cosine;
    double sine;
    std::uint32_t width;
    std::uint32_t height;
};

// Angles within 0.00001 of a quarter turn are answered by the exact quarter turn.
bool IsNearQuarterTurn(double angle);
// The result's sides are odd, so the source's centre lands on a pixel; errBadData when a side would
// exceed the source's width plus height.
OvRotation PlanRotation(double angle, std::uint32_t width, std::uint32_t height);

// Each result pixel (three bytes, red, green, blue; dst already black) is the area-weighted sum of the
// 2 × 2 source pixels around its sampling point. Sources outside read as fill.
void RotateRGBAreaWeighted(OvConstPixelRows src, OvPixelRows dst, const OvRotation& rotation, const OvColor& fill);
void RotateIndexedAreaWeighted(OvConstPixelRows src, const OvColorLookup& palette, OvPixelRows dst,
                               const OvRotation& rotation, const OvColor& fill);
// Each result bit is the stored bit of the nearest source pixel, or fillBit outside the source.
void RotateBitsNearest(OvConstPixelRows src, OvPixelRows dst, const OvRotation& rotation, bool fillBit);

// The stored bit a rotated bitmap of the given polarity shows for a fill colour: dark colours are
// logical 0 (black), light ones logical 1 (white).
bool RotationFillBit(const OvColor& fill, std::uint8_t polarity);

// Raises errBadValue for an image without pixels or whose pixels someone holds locked: the transforms
// read the pixels without interference.
void CheckTransformSource(const OvRealImage& image);

// Gives a new bitmap the source's polarity and background and clears it with them, so its bits (pad
// bits included) mean what the source's mean.
void TakeBitmapMeaning(OvBitmapImage& result, const OvBitmapImage& source);
