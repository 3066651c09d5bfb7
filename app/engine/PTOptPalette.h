// The engine's palette steps: snapping near-black and near-white entries, one global palette for all
// frames, merging duplicate global colors and choosing the background index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "OvCode/OvColor.h"
#include "OvCode/OvColorTable.h"
#include "OvCode/OvGIFGlobalInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvQuantOctree.h"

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

// UnifyPalette's parts for frames handed over a few at a time: the palette is built from the colors
// of every frame, added in display order, and then each frame is remapped onto it.
class PTOptPaletteBuilder {
public:
    // Adds the colors frames use, weighted by their pixel counts; counted on up to threadCount threads.
    void AddFrames(const OvAnimation& frames, unsigned threadCount);
    // The global table: at most 128 distinct colors.
    std::unique_ptr<OvColorTable> BuildPalette();

private:
    OvQuantOctree quantizer;
};

// Remaps every frame onto palette (at most 120 entries each) and takes away its local table.
void RemapFramesToPalette(OvAnimation& frames, const OvColorTable& palette, unsigned threadCount);

// A new image showing image with colors of palette only: the whole palette when it has at most
// entryBudget entries, otherwise the entryBudget entries nearest to the image's own octree colors.
// The new image's table is a copy of the whole palette.
std::unique_ptr<OvIndexedImage> RemapToSelectedEntries(const OvIndexedImage& image, const OvColorTable& palette,
                                                       std::uint32_t entryBudget);

// Where each pixel index moves to.
using PTOptIndexMap = std::array<std::uint8_t, 256>;

// MergeDuplicateGlobalColors' parts: the global table with each distinct color once, and the map that
// moves pixels onto it (none when the table has fewer than two entries, and nothing changes).
std::optional<PTOptIndexMap> MergeGlobalColorTable(OvGIFGlobalInfo& global);
void RemapFrameIndices(OvAnimation& frames, const PTOptIndexMap& map, unsigned threadCount);

// Leaves each distinct global color once and moves every frame's pixels onto the merged entries, on
// up to threadCount threads at once (0: one per core).
void MergeDuplicateGlobalColors(OvAnimation& animation, unsigned threadCount = 0);

// The global entry nearest to backgroundColor becomes the background index (the lowest on a tie);
// without a global table, a table of two backgroundColor entries is made. Frames are not touched.
void ChooseBackgroundIndex(OvGIFGlobalInfo& global, OvColor backgroundColor);
void ChooseBackgroundIndex(OvAnimation& animation, OvColor backgroundColor);
