// The engine's palette steps: snapping near-black and near-white entries, one global palette for all
// frames, merging duplicate global colors and choosing the background index.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColor.h"
#include "OvCode/OvColorTable.h"
#include "OvCode/OvIndexedImage.h"

class OvAnimation;

// Entries with every channel at most 11 become black, then entries with every channel at least 253
// become white. Works in place on rows rows of count RGB triples, rows rowStride bytes apart.
void SnapNearBlackAndWhite(std::uint8_t* entries, std::uint32_t count, std::uint32_t rows, std::uint32_t rowStride);
// SnapNearBlackAndWhite on every frame image's own color table; pixel indices stay as they are.
void SnapFrameColorTables(OvAnimation& animation);

// One global table of at most 128 distinct colors, built by the octree quantizer from the colors all
// frames use, weighted by their pixel counts; every frame is remapped onto it and loses its local table.
// Frames are remapped on up to threadCount threads at once (0: one per core).
void UnifyPalette(OvAnimation& animation, unsigned threadCount = 0);

// A new image showing image with colors of palette only: the whole palette when it has at most
// entryBudget entries, otherwise the entryBudget entries nearest to the image's own octree colors.
// The new image's table is a copy of the whole palette.
std::unique_ptr<OvIndexedImage> RemapToSelectedEntries(const OvIndexedImage& image, const OvColorTable& palette,
                                                       std::uint32_t entryBudget);

// Leaves each distinct global color once and moves every frame's pixels onto the merged entries, on
// up to threadCount threads at once (0: one per core).
void MergeDuplicateGlobalColors(OvAnimation& animation, unsigned threadCount = 0);

// The global entry nearest to backgroundColor becomes the background index (the lowest on a tie);
// without a global table, a table of two backgroundColor entries is made. Frames are not touched.
void ChooseBackgroundIndex(OvAnimation& animation, OvColor backgroundColor);
