/*
 * Runs the greedy post-dither pass: one scan over the locked pixels swaps each candidate pair as
 * soon as it is found. Each swap therefore changes the tests of the pairs after it.
 */
#include "OvCode/OvPostDither.h"

#include <array>
#include <optional>
#include <utility>

#include "OvCode/OvNearestColor.h"
#include "OvCode/OvPixelPairScan.h"

namespace {

void SwapEveryCandidate(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex)
{
    if (image.GetWidth() < 5 || image.GetHeight() <= 2) return;
    const std::array<OvColor, 256> colors = ColorLookup(image.GetColorTable());
    const OvPixelLock lock(image);
    const OvPairScanArea area{lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(), colors.data()};
    // The lock stays in scope for the whole scan, which writes through its base pointer.
    ScanSwapCandidates(area, transparentIndex, [](std::uint8_t* pair) { std::swap(pair[0], pair[1]); });
}

}  // namespace

void PostDither(OvIndexedImage& image)
{
    SwapEveryCandidate(image, std::nullopt);
}

void PostDitherKeeping(OvIndexedImage& image, std::uint8_t transparentIndex)
{
    SwapEveryCandidate(image, transparentIndex);
}
