/*
 * Measures colors by squared RGB distance and finds nearest palette entries by linear search,
 * stopping early on an exact match.
 */
#include "OvCode/OvNearestColor.h"

#include <limits>

std::uint32_t ColorDistance(OvColor a, OvColor b)
{
    const std::int32_t red = std::int32_t{a.red} - b.red;
    const std::int32_t green = std::int32_t{a.green} - b.green;
    const std::int32_t blue = std::int32_t{a.blue} - b.blue;
    // The sum is at most 3 * 255 * 255 = 195,075, so neither the int sum nor the unsigned result
    // overflows.
    return static_cast<std::uint32_t>(red * red + green * green + blue * blue);
}

std::uint32_t FindNearestAllowed(const OvColor* entries, std::uint32_t count, OvColor color,
                                 const std::uint8_t* allowed)
{
    // best == count means no allowed entry has been seen yet; it is also the answer when none is
    // allowed. The first allowed entry is taken whatever its distance.
    std::uint32_t best = count;
    std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (allowed && !allowed[i]) continue;
        const std::uint32_t distance = ColorDistance(entries[i], color);
        // The strict comparison keeps the earlier, lower index on a tie.
        if (best == count || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

std::uint32_t FindNearestListed(const OvColor* entries, const std::uint8_t* indices, std::uint32_t indexCount,
                                OvColor color)
{
    // Because the indices ascend, keeping the first of equal distances yields the lowest index; 0
    // stands when the list is empty.
    std::uint32_t best = 0;
    std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t k = 0; k < indexCount; ++k) {
        const std::uint32_t distance = ColorDistance(entries[indices[k]], color);
        if (k == 0 || distance < bestDistance) {
            best = indices[k];
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

std::array<OvColor, 256> ColorLookup(const OvColorTable& table)
{
    std::array<OvColor, 256> lookup;
    // ColorOrBlack fills the slots past the table's count, so any pixel byte can index the array.
    for (std::uint32_t i = 0; i < lookup.size(); ++i) lookup[i] = table.ColorOrBlack(i);
    return lookup;
}
