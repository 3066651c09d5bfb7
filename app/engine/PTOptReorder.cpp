#include "PTOptReorder.h"

#include <array>
#include <optional>
#include <utility>

#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvNearestColor.h"
#include "OvCode/OvPixelPairScan.h"
#include "OvCode/OvPostDither.h"
#include "PTOptEstimate.h"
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

    std::uint32_t Estimate() const
    {
        return EstimateLZWBits(lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(),
                               image.GetColorTable().GetCount(), interlaced);
    }

    PTOptSwapMeter Meter() const
    {
        return PTOptSwapMeter(lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(),
                              image.GetColorTable().GetCount(), interlaced);
    }

private:
    const OvIndexedImage& image;
    OvPixelLock lock;
    std::array<OvColor, 256> colors;
    bool interlaced;
};

// Tries every candidate in scan order; a swap stays only when it makes the code stream strictly
// shorter, so ties are undone. The meter gives each candidate's verdict without counting the whole
// frame again.
void MeasuredReorder(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex)
{
    const LockedFrame frame(image);
    PTOptSwapMeter meter = frame.Meter();
    // A frame of two rows has no inner row, so nothing can be a candidate.
    if (image.GetHeight() == 2) return;
    const OvPairScanArea area = frame.ScanArea();
    ScanSwapCandidates(area, transparentIndex, [&](std::uint8_t* pair) {
        const auto offset = static_cast<std::size_t>(pair - area.pixels);
        const auto y = static_cast<std::uint32_t>(offset / area.rowStride);
        const auto x = static_cast<std::uint32_t>(offset % area.rowStride);
        if (meter.KeepsSwap(x, y)) std::swap(pair[0], pair[1]);
    });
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

using MeasuredPath = void (*)(OvIndexedImage&, std::optional<std::uint8_t>);

void Reorder(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex, MeasuredPath measured)
{
    if (TooManyToMeasure(CountSwapCandidates(image), image)) {
        if (transparentIndex) {
            PostDitherKeeping(image, *transparentIndex);
        } else {
            PostDither(image);
        }
        return;
    }
    if (IsSmallerThanScan(image)) return;
    measured(image, transparentIndex);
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
    Reorder(image, std::nullopt, MeasuredReorder);
}

void ReorderPixelPairsKeeping(OvIndexedImage& image, std::uint8_t transparentIndex)
{
    Reorder(image, transparentIndex, MeasuredReorder);
}

void ReorderPixelPairsByFullEstimate(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex)
{
    Reorder(image, transparentIndex, MeasuredReorderByFullEstimate);
}
