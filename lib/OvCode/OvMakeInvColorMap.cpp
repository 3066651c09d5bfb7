/*
 * Builds the 32,768-entry inverse color map by expanding each 15-bit value to 8-bit channels and
 * searching the whole palette for its nearest entry.
 */
#include "OvCode/OvMakeInvColorMap.h"

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNearestColor.h"

OvColor InverseMapColor(std::uint32_t v)
{
    // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; a red5 of 31 expands to 31 *
    // 8 + 7 = 255.
    const std::uint32_t red5 = (v >> 10) & 31u;
    const std::uint32_t green5 = (v >> 5) & 31u;
    const std::uint32_t blue5 = v & 31u;
    return {static_cast<std::uint8_t>(red5 * 8 + red5 / 4), static_cast<std::uint8_t>(green5 * 8 + green5 / 4),
            static_cast<std::uint8_t>(blue5 * 8 + blue5 % 8)};
}

void MakeInverseColorMap(const OvColorTable& palette, std::uint8_t* map)
{
    // An empty palette has no nearest entry; answering 0 would hand out an index outside the table.
    if (palette.GetCount() == 0) throw OV_ERROR(errBadArgument);
    for (std::uint32_t v = 0; v < kInverseColorMapSize; ++v)
        map[v] = static_cast<std::uint8_t>(
            FindNearestAllowed(palette.GetEntries(), palette.GetCount(), InverseMapColor(v), nullptr));
}
