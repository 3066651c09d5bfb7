#include "PTOptReorder.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvNearestColor.h"
#include "OvCode/OvPixelPairScan.h"
#include "OvCode/OvPostDither.h"
#include "PTOptAccess.h"
#include "PTOptEstimate.h"
#include "PTOptParallel.h"
#include "PTOptSwapMeter.h"

namespace {

// Measuring costs one whole-frame estimate per candidate, so candidates x pixels is kept within this.
constexpr float kMeasuringBudget = 24'800'000.0f;

bool IsSmallerThanScan(const OvIndexedImage& image)
{
    return image.GetWidth() < 5 || image.GetHeight() < 2;
}

// The budget per pixel is taken as budget / width in single precision, then / height in double: that
// rounding decides the frames whose count lies right at the limit.
bool TooManyToMeasure(std::uint32_t candidates, const OvIndexedImage& image)
{
    if (candidates == 0) return false;  // also keeps an empty image from dividing by zero
    const float perRow = kMeasuringBudget / static_cast<float>(image.GetWidth());
    return candidates > static_cast<double>(perRow) / image.GetHeight();
}

bool IsInterlaced(const OvIndexedImage& image)
{
    const auto* info = dynamic_cast<const OvGIFFrameInfo*>(image.GetInfo());
    return info != nullptr && info->interlaced;
}

// Everything a scan and an estimate need, taken once while the pixels are locked.
class LockedFrame {
public:
    explicit LockedFrame(const OvIndexedImage& image)
        : image(image), lock(image), colors(ColorLookup(image.GetColorTable())), interlaced(IsInterlaced(image))
    {
    }

    OvPairScanArea ScanArea() const
    {
        return {lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(), colors.data()};
    }

    std::uint32_t ColorCount() const { return image.GetColorTable().GetCount(); }

    std::uint32_t Estimate() const
    {
        return EstimateLZWBits(lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(), ColorCount(),
                               interlaced);
    }

    PTOptSwapMeter Meter(const std::vector<OvPairPosition>& candidates) const
    {
        return PTOptSwapMeter(lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(), ColorCount(),
                              interlaced, candidates);
    }

private:
    const OvIndexedImage& image;
    OvPixelLock lock;
    std::array<OvColor, 256> colors;
    bool interlaced;
};

// Tries every candidate in scan order; a swap stays only when it makes the code stream strictly
// shorter, so ties are undone. The meter gives each candidate's verdict without counting the whole
// frame again; it is built at the first candidate, as a frame without one needs no count at all.
void MeasuredReorder(const LockedFrame& frame, std::vector<OvPairPosition> found,
                     std::optional<std::uint8_t> transparentIndex)
{
    // The color table must suit the code stream even when no candidate needs the meter.
    LZWMinimumCodeSize(frame.ColorCount());
    std::optional<PTOptSwapMeter> meter;
    OvSwapCandidateWalk walk(frame.ScanArea(), found, transparentIndex);
    while (const std::optional<OvPairPosition> pair = walk.Next()) {
        if (!meter) meter.emplace(frame.Meter(found));
        if (meter->KeepsSwap(pair->x, pair->y)) walk.SwapPair(*pair);
    }
}

// The same choices with one whole-frame estimate per candidate.
void MeasuredReorderByFullEstimate(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex)
{
    const LockedFrame frame(image);
    std::uint32_t best = frame.Estimate();
    if (image.GetHeight() == 2) return;
    ScanSwapCandidates(frame.ScanArea(), transparentIndex, [&](std::uint8_t* pair) {
        std::swap(pair[0], pair[1]);
        const std::uint32_t bits = frame.Estimate();
        if (bits < best) {
            best = bits;
        } else {
            std::swap(pair[0], pair[1]);
        }
    });
}

// The greedy pass takes frames with too many candidates to measure each; true when it did.
bool ReorderedGreedily(OvIndexedImage& image, std::uint32_t candidates, std::optional<std::uint8_t> transparentIndex)
{
    if (!TooManyToMeasure(candidates, image)) return false;
    if (transparentIndex) {
        PostDitherKeeping(image, *transparentIndex);
    } else {
        PostDither(image);
    }
    return true;
}

// The candidates are found once and the list serves both the budget and the walk.
void Reorder(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex)
{
    if (IsSmallerThanScan(image)) return;
    std::vector<OvPairPosition> found;
    {
        const LockedFrame frame(image);
        found = FindSwapCandidates(frame.ScanArea());
    }
    if (ReorderedGreedily(image, static_cast<std::uint32_t>(found.size()), transparentIndex)) return;
    MeasuredReorder(LockedFrame(image), std::move(found), transparentIndex);
}

}  // namespace

std::uint32_t CountSwapCandidates(const OvIndexedImage& image)
{
    if (IsSmallerThanScan(image)) return 0;
    const LockedFrame frame(image);
    std::uint32_t count = 0;
    ScanSwapCandidates(frame.ScanArea(), std::nullopt, [&count](std::uint8_t*) { ++count; });
    return count;
}

void ReorderPixelPairs(OvIndexedImage& image)
{
    Reorder(image, std::nullopt);
}

void ReorderPixelPairsKeeping(OvIndexedImage& image, std::uint8_t transparentIndex)
{
    Reorder(image, transparentIndex);
}

void ReorderPixelPairsByFullEstimate(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex)
{
    if (ReorderedGreedily(image, CountSwapCandidates(image), transparentIndex) || IsSmallerThanScan(image)) return;
    MeasuredReorderByFullEstimate(image, transparentIndex);
}

void ReorderFramePixelPairs(OvGIFFrame& frame, bool straightforward)
{
    const std::optional<std::uint8_t> transparentIndex =
        frame.HasTransparency() ? std::optional(frame.GetTransparentIndex()) : std::nullopt;
    if (straightforward) {
        ReorderPixelPairsByFullEstimate(frame.GetImage(), transparentIndex);
    } else if (transparentIndex) {
        ReorderPixelPairsKeeping(frame.GetImage(), *transparentIndex);
    } else {
        ReorderPixelPairs(frame.GetImage());
    }
}

void ReorderFramePixelPairs(OvAnimation& animation, unsigned threadCount, bool straightforward)
{
    // Each frame's reordering reads and changes that frame's pixels only.
    ForEachInParallel(animation.Count(), straightforward ? 1 : threadCount, [&animation, straightforward](std::uint32_t i) {
        ReorderFramePixelPairs(GIFFrameAt(animation, i), straightforward);
    });
}
