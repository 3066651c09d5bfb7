/*
 * Normalizes and shares the animation's colors across frames. SnapNearBlackAndWhite pulls
 * near-black and near-white table entries to pure black or white. UnifyPalette builds one global
 * palette: frame color counts go into the quantizer, a palette of at most kGlobalColors is built,
 * and each frame is remapped to a subset of it and loses its local table.
 * MergeDuplicateGlobalColors compacts the global table and rewrites every frame's indices through
 * the resulting map, and ChooseBackgroundIndex points the background at the entry nearest a given
 * color.
 */
#include "PTOptPalette.h"

#include <array>
#include <numeric>
#include <vector>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvQuantOctree.h"
#include "OvCode/OvQuantSelector.h"
#include "OvCode/OvRemapIndexedImage.h"
#include "PTOptAccess.h"
#include "PTOptParallel.h"

namespace {

// Leaves room for the transparent index and keeps the table at 7 bits.
constexpr std::uint32_t kGlobalColors = 128;
// Entries one frame may use; the rest of the palette stays free for other frames' colors.
constexpr std::uint32_t kFrameEntryBudget = 120;

// An entry snaps to black only when all three channels are at most this: (8, 11, 3) becomes (0, 0,
// 0), while (8, 12, 3) stays as it is.
constexpr std::uint8_t kNearBlackLimit = 11;
constexpr std::uint8_t kNearWhiteLimit = 253;

void SnapTriple(std::uint8_t* triple)
{
    const auto allAtMost = [triple](std::uint8_t limit) {
        return triple[0] <= limit && triple[1] <= limit && triple[2] <= limit;
    };
    const auto allAtLeast = [triple](std::uint8_t limit) {
        return triple[0] >= limit && triple[1] >= limit && triple[2] >= limit;
    };
    // The two tests cannot both hold, since no channel can be at most 11 and at least 253.
    if (allAtMost(kNearBlackLimit)) {
        triple[0] = triple[1] = triple[2] = 0;
    } else if (allAtLeast(kNearWhiteLimit)) {
        triple[0] = triple[1] = triple[2] = 255;
    }
}

using ColorCounts = std::array<std::uint32_t, 256>;

// Pixels per index; none for an empty image, which has no colors to add.
ColorCounts CountColorUse(const OvIndexedImage& image)
{
    ColorCounts counts{};
    if (image.GetWidth() != 0 && image.GetHeight() != 0) image.CountColorUse(counts.data());
    return counts;
}

}  // namespace

// entries holds rows of count RGB triples, each row starting rowStride bytes after the one before;
// the triples inside a row are packed 3 bytes apart.
void SnapNearBlackAndWhite(std::uint8_t* entries, std::uint32_t count, std::uint32_t rows, std::uint32_t rowStride)
{
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::uint8_t* triple = entries + static_cast<std::size_t>(row) * rowStride;
        for (std::uint32_t i = 0; i < count; ++i, triple += 3) SnapTriple(triple);
    }
}

void SnapFrameColorTables(OvAnimation& animation)
{
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        OvColorTable& table = GIFFrameAt(animation, i).GetImage().GetColorTable();
        const std::uint32_t count = table.GetCount();
        // One row per table, so the stride, three bytes per entry, is never stepped over.
        SnapNearBlackAndWhite(reinterpret_cast<std::uint8_t*>(table.GetEntries()), count, 1, 3 * count);
    }
}

void PTOptPaletteBuilder::AddFrames(const OvAnimation& frames, unsigned threadCount)
{
    // The frames are counted on several threads; their colors go into the tree in frame order.
    std::vector<ColorCounts> counts(frames.Count());
    // Each task writes only counts[i], so the threads share no written state.
    ForEachInParallel(frames.Count(), threadCount,
                      [&frames, &counts](std::uint32_t i) { counts[i] = CountColorUse(GIFFrameAt(frames, i).GetImage()); });
    for (std::uint32_t i = 0; i < frames.Count(); ++i)
        quantizer.AddColorCounts(GIFFrameAt(frames, i).GetImage().GetColorTable(), counts[i].data());
}

std::unique_ptr<OvColorTable> PTOptPaletteBuilder::BuildPalette()
{
    // The cap of kGlobalColors entries leaves room for a transparent index in a 7-bit table.
    return quantizer.BuildPalette(kGlobalColors)->Compact();
}

void RemapFramesToPalette(OvAnimation& frames, const OvColorTable& palette, unsigned threadCount)
{
    // Each frame's remap reads the shared palette and changes that frame only.
    ForEachInParallel(frames.Count(), threadCount, [&frames, &palette](std::uint32_t i) {
        OvGIFFrame& frame = GIFFrameAt(frames, i);
        // The frame drops its local table and takes the shared palette as its own color table
        // after the remap.
        GIFFrameInfoOf(frame).hasColorTable = false;
        // Each frame may use at most kFrameEntryBudget entries of the palette.
        frame.ReplaceImage(RemapToSelectedEntries(frame.GetImage(), palette, kFrameEntryBudget));
        GIFFrameInfoOf(frame).colorTable.Assign(palette);
    });
}

// AddFrames must see every frame before BuildPalette, and the remap needs the finished palette, so
// these steps run strictly in this order.
void UnifyPalette(OvAnimation& animation, unsigned threadCount)
{
    OvGIFGlobalInfo& global = GIFGlobalInfoOf(animation);
    global.hasColorTable = true;
    PTOptPaletteBuilder builder;
    builder.AddFrames(animation, threadCount);
    const std::unique_ptr<OvColorTable> palette = builder.BuildPalette();
    RemapFramesToPalette(animation, *palette, threadCount);
    global.colorTable.Assign(*palette);
}

std::unique_ptr<OvIndexedImage> RemapToSelectedEntries(const OvIndexedImage& image, const OvColorTable& palette,
                                                       std::uint32_t entryBudget)
{
    std::array<std::uint8_t, 256> selected{};
    SelectPaletteEntries(selected.data(), image, palette, entryBudget);
    return RemapIndexedImage(image, palette, selected.data());
}

std::optional<PTOptIndexMap> MergeGlobalColorTable(OvGIFGlobalInfo& global)
{
    // Without a table, or with fewer than 2 entries, there is nothing to merge, and no map means
    // the frames' indices stay untouched.
    if (!global.hasColorTable || global.colorTable.GetCount() < 2) return std::nullopt;
    // Indices beyond the old table stay as they are: they read as black before and after.
    PTOptIndexMap map{};
    // The map starts as identity, so every index maps to itself unless CompactWithMap moves it.
    std::iota(map.begin(), map.end(), std::uint8_t{0});
    const std::unique_ptr<OvColorTable> merged = global.colorTable.CompactWithMap(map.data());
    global.colorTable.Assign(*merged);
    return map;
}

void RemapFrameIndices(OvAnimation& frames, const PTOptIndexMap& map, unsigned threadCount)
{
    ForEachInParallel(frames.Count(), threadCount,
                      [&frames, &map](std::uint32_t i) { GIFFrameAt(frames, i).GetImage().RemapIndices(map.data()); });
}

void MergeDuplicateGlobalColors(OvAnimation& animation, unsigned threadCount)
{
    // Frame indices are remapped only when the global table was actually compacted.
    if (const std::optional<PTOptIndexMap> map = MergeGlobalColorTable(GIFGlobalInfoOf(animation)))
        RemapFrameIndices(animation, *map, threadCount);
}

void ChooseBackgroundIndex(OvGIFGlobalInfo& global, OvColor backgroundColor)
{
    if (!global.hasColorTable) {
        // Without a global table, a two-entry table holding the background color twice is made,
        // and index 0 is chosen.
        global.colorTable.SetCount(2);
        global.colorTable.SetColor(0, backgroundColor);
        global.colorTable.SetColor(1, backgroundColor);
        global.colorCount = 2;
        global.hasColorTable = true;
        global.backgroundIndex = 0;
        return;
    }
    const bool empty = global.colorTable.GetCount() == 0;
    // An empty table falls back to index 0; otherwise the nearest entry to the background color is
    // used.
    global.backgroundIndex = empty ? 0 : static_cast<std::uint8_t>(global.colorTable.FindNearest(backgroundColor, -1));
}

void ChooseBackgroundIndex(OvAnimation& animation, OvColor backgroundColor)
{
    ChooseBackgroundIndex(GIFGlobalInfoOf(animation), backgroundColor);
}
