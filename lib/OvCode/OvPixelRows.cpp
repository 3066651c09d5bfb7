/*
 * Builds the 256-entry index-to-color lookup, reading indices beyond the table as black.
 */
#include "OvCode/OvPixelRows.h"

#include "OvCode/OvColorTable.h"

OvColorLookup MakeColorLookup(const OvColorTable& table)
{
    OvColorLookup lookup{};
    for (std::uint32_t index = 0; index < lookup.size(); ++index) lookup[index] = table.ColorOrBlack(index);
    return lookup;
}
