#include "OvCode/OvRemapIndexedImage.h"

#include <array>

#include "OvCode/OvNearestColor.h"

namespace {

void MapColorsToNearest(const OvColor* colors, std::uint32_t colorCount, const OvColorTable& to,
                        const std::uint8_t* allowed, std::uint8_t* map)
{
    for (std::uint32_t i = 0; i < colorCount; ++i) {
        const std::uint32_t nearest = FindNearestAllowed(to.GetEntries(), to.GetCount(), colors[i], allowed);
        map[i] = static_cast<std::uint8_t>(nearest == to.GetCount() ? 0 : nearest);
    }
}

}  // namespace

void BuildIndexMap(const OvColorTable& from, const OvColorTable& to, const std::uint8_t* allowed,
                   std::uint8_t* map)
{
    MapColorsToNearest(from.GetEntries(), from.GetCount(), to, allowed, map);
}

std::unique_ptr<OvIndexedImage> RemapIndexedImage(const OvIndexedImage& image, const OvColorTable& palette,
                                                  const std::uint8_t* allowed)
{
    std::unique_ptr<OvImage> clone = image.Clone();
    std::unique_ptr<OvIndexedImage> copy(static_cast<OvIndexedImage*>(clone.release()));
    copy->GetColorTable().Assign(palette);
    // Pixels may hold indices beyond the old table; they show black, so they move to the entry
    // nearest to black instead of reading a map byte that was never written.
    const std::array<OvColor, 256> colors = ColorLookup(image.GetColorTable());
    std::array<std::uint8_t, 256> map{};
    MapColorsToNearest(colors.data(), static_cast<std::uint32_t>(colors.size()), palette, allowed, map.data());
    copy->RemapIndices(map.data());
    return copy;
}
