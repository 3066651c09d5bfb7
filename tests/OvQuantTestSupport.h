// Small builders for the quantization tests: tables and images from literal colors and pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvRGBImage.h"
#include "OvImageTestSupport.h"

// Builds a table with one entry per color, in the order given.
inline OvColorTable MakeTable(const std::vector<OvColor>& colors)
{
    OvColorTable table(static_cast<std::uint32_t>(colors.size()));
    for (std::uint32_t i = 0; i < colors.size(); ++i) table.SetColor(i, colors[i]);
    return table;
}

// Copies the table's entries, from the first to GetCount, into a vector that tests can compare.
inline std::vector<OvColor> TableColors(const OvColorTable& table)
{
    return {table.GetEntries(), table.GetEntries() + table.GetCount()};
}

inline std::unique_ptr<OvIndexedImage> MakeIndexed(std::uint32_t width, std::uint32_t height,
                                                   const std::vector<OvColor>& colors,
                                                   const std::vector<std::uint8_t>& pixels)
{
    const OvColorTable table = MakeTable(colors);
    // The table is passed by address to the image constructor.
    auto image = std::make_unique<OvIndexedImage>(width, height, &table);
    SetStoreBytes(*image, pixels);
    return image;
}

inline std::unique_ptr<OvRGBImage> MakeRGB(std::uint32_t width, std::uint32_t height,
                                           const std::vector<OvColor>& pixels)
{
    auto image = std::make_unique<OvRGBImage>(width, height);
    std::vector<std::uint8_t> bytes;
    // Packs each pixel as red, green, blue bytes in the order given, for SetStoreBytes to write
    // into the image.
    for (const OvColor& c : pixels) bytes.insert(bytes.end(), {c.red, c.green, c.blue});
    SetStoreBytes(*image, bytes);
    return image;
}
