/*
 * Measures how far an optimized GIF strays from its original by advancing both screens together
 * and comparing each pair of composited RGBA frames. CompareFrame counts pixels whose visibility
 * differs, meaning alpha is zero in one and not the other. It also sums squared red, green and
 * blue errors over pixels visible in both. CompareGIFScreens turns each frame's sum into a PSNR
 * and keeps the lowest one and its frame index.
 */
#include "OvCode/OvGIFQuality.h"

#include <cmath>
#include <vector>

#include "OvCode/OvCompositor.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFScreen.h"

namespace {

struct FrameDifference {
    std::uint64_t squaredError = 0;
    std::uint64_t samples = 0;              // channel samples of the pixels visible in both
    std::uint64_t visibilityChanges = 0;
};

FrameDifference CompareFrame(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& optimized)
{
    constexpr std::size_t kAlpha = 3;
    FrameDifference difference;
    // Most frames of a good optimization show exactly the original's pixels.
    if (original == optimized) return difference;
    // Both buffers are walked by the original's length, which relies on the earlier check that the
    // two screens match in size.
    for (std::size_t pixel = 0; pixel < original.size(); pixel += OvCompositor::kPixelBytes) {
        const bool originalVisible = original[pixel + kAlpha] != 0;
        const bool optimizedVisible = optimized[pixel + kAlpha] != 0;
        if (originalVisible != optimizedVisible) ++difference.visibilityChanges;
        if (!originalVisible || !optimizedVisible) continue;
        for (std::size_t channel = 0; channel < kAlpha; ++channel) {
            const int delta = int(original[pixel + channel]) - int(optimized[pixel + channel]);
            difference.squaredError += std::uint64_t(delta * delta);
        }
        // Only the three color samples count; for example, two shared pixels with errors (3,0,0)
        // and (0,0,4) give 25 over 6 samples.
        difference.samples += kAlpha;
    }
    return difference;
}

} // namespace

double PSNRFromMeanSquaredError(double meanSquaredError)
{
    // For example, a mean of 65.025 gives 10·log10(65025 / 65.025) = 10·log10(1000) = 30 dB.
    if (meanSquaredError <= 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / meanSquaredError);
}

OvGIFQuality CompareGIFScreens(OvGIFScreen& original, OvGIFScreen& optimized, const std::function<bool()>& cancelled)
{
    OvGIFQuality quality;
    if (original.Width() != optimized.Width() || original.Height() != optimized.Height() ||
        original.FrameCount() != optimized.FrameCount()) {
        return quality;
    }
    quality.comparable = true;
    while (true) {
        // Cancellation is asked once per frame, so an abandoned comparison stops after at most one
        // more frame.
        if (cancelled && cancelled()) throw OV_ERROR(errCancelled);
        if (!original.NextFrame() || !optimized.NextFrame()) break;
        const FrameDifference difference = CompareFrame(original.Pixels(), optimized.Pixels());
        quality.visibilityChanges += difference.visibilityChanges;
        // A frame with no pixel visible in both screens has no PSNR and can never become the worst
        // frame.
        if (difference.samples == 0) continue;
        const double psnr = PSNRFromMeanSquaredError(double(difference.squaredError) / double(difference.samples));
        if (psnr < quality.worstPSNR) {
            quality.worstPSNR = psnr;
            quality.worstFrame = original.FrameIndex();
        }
    }
    return quality;
}
