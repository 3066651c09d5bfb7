/*
 * Picks count entries of an existing palette that best serve an image. When the palette has no
 * more than count entries, every flag is set. Otherwise an octree quantizer builds a count-color
 * palette from the image, and each of its colors in turn claims the nearest palette entry not yet
 * claimed, so no entry is chosen twice.
 */
#include "OvCode/OvQuantSelector.h"

#include <algorithm>
#include <array>

#include "OvCode/OvNearestColor.h"
#include "OvCode/OvQuantOctree.h"

std::uint8_t* SelectPaletteEntries(std::uint8_t* selected, const OvImage& image, const OvColorTable& palette,
                                   std::uint32_t count)
{
    constexpr std::uint32_t kFlags = 256;
    if (palette.GetCount() <= count) {
        std::fill_n(selected, kFlags, 1);
        return selected;
    }
    std::fill_n(selected, kFlags, 0);
    OvQuantOctree quantizer;
    quantizer.AddImage(image);
    const std::unique_ptr<OvColorTable> wanted = quantizer.BuildPalette(count);

    // Each wanted color claims its nearest entry not yet claimed, so count distinct entries are chosen.
    std::array<std::uint8_t, kFlags> available{};
    // Only entries inside the table start as available; the rest of the 256 stay unavailable and
    // unselected.
    std::fill_n(available.begin(), palette.GetCount(), 1);
    for (std::uint32_t i = 0; i < wanted->GetCount(); ++i) {
        OvColor color;
        wanted->GetColor(i, color);
        const std::uint32_t nearest =
            FindNearestAllowed(palette.GetEntries(), palette.GetCount(), color, available.data());
        // A result equal to the palette's count is taken to mean that no entry is left, which ends
        // the claiming.
        if (nearest == palette.GetCount()) break;
        available[nearest] = 0;
        selected[nearest] = 1;
    }
    return selected;
}
