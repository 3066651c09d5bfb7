// OvGIFQuality: how far an optimized GIF strays from its original, as a viewer sees the two: both
// composited frame by frame in step (see OvGIFScreen), one frame of each held at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

class OvGIFScreen;

struct OvGIFQuality {
    // False when the two differ in screen size or frame count; nothing else is then measured.
    bool comparable = false;
    // The lowest of the frames' PSNR in decibels over the red, green and blue of the pixels visible in
    // both; infinity when no such pixel differs.
    double worstPSNR = std::numeric_limits<double>::infinity();
    // The frame with that PSNR (0 when every frame is identical).
    std::uint32_t worstFrame = 0;
    // Screen pixels, over all frames, visible in one and transparent in the other; an optimization
    // must keep it 0.
    std::uint64_t visibilityChanges = 0;
};

// Reads both screens from their next frame to their ends. A measurement that may be abandoned passes
// cancelled, asked before every frame: when it says yes, errCancelled is thrown.
OvGIFQuality CompareGIFScreens(OvGIFScreen& original, OvGIFScreen& optimized,
                               const std::function<bool()>& cancelled = {});

// The PSNR of a mean squared error per channel sample (infinity for 0).
double PSNRFromMeanSquaredError(double meanSquaredError);
