#include "PTOptLosslessFrame.h"

#include <algorithm>
#include <cstring>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvIndexedImage.h"
#include "PTOptLosslessChoice.h"

namespace {

constexpr std::uint32_t kMaxColors = 256;

OvColor ColorOf(PTOptScreenPixel pixel)
{
    std::uint8_t bytes[sizeof pixel];
    std::memcpy(bytes, &pixel, sizeof pixel);
    return OvColor{bytes[0], bytes[1], bytes[2]};
}

// The entries a table of count colors takes in the stream: a power of two.
std::uint32_t StoredEntries(std::uint32_t count)
{
    return 1u << OvGIFFile::ColorBits(count);
}

// A frame's table: the global palette, or a local one of the colors it paints.
struct FrameTable {
    const PTOptLosslessPalette* palette;
    PTOptLosslessPalette local;
    bool isLocal;
};

FrameTable TableFor(const PTOptPlannedFrame& frame, const PTOptLosslessPalette* globalPalette)
{
    FrameTable table{globalPalette, {}, globalPalette == nullptr};
    if (!table.isLocal) return table;
    for (std::size_t i = 0; i < frame.colors.size(); ++i) {
        if (frame.needs[i] == PTOptPixelNeed::paint && !table.local.Add(frame.colors[i])) throw OV_ERROR(errBadValue);
    }
    // A frame that paints nothing still needs an entry for a table to be written.
    if (table.local.Count() == 0) table.local.Add(0);
    table.palette = &table.local;
    return table;
}

// Where the frame's pixels need a transparent index (some must stay clear, or may be transparent
// and have no entry) and where one would only give the choice (they may be either).
struct TransparencyNeed {
    bool required = false;
    bool useful = false;
};

TransparencyNeed TransparencyNeedOf(const PTOptPlannedFrame& frame, const PTOptLosslessPalette& palette)
{
    TransparencyNeed need;
    for (std::size_t i = 0; i < frame.colors.size(); ++i) {
        if (frame.needs[i] == PTOptPixelNeed::clear) need.required = true;
        if (frame.needs[i] != PTOptPixelNeed::either) continue;
        need.useful = true;
        if (!palette.IndexOf(frame.colors[i])) need.required = true;
    }
    return need;
}

// The transparent index: of the entries the frame does not paint with, the one most pixels that may
// be either show (they then read the same whichever they become), else an entry of the stored table
// beyond the colors, else any; none when every entry is painted with.
std::optional<std::uint8_t> TransparentIndexFor(const PTOptPlannedFrame& frame, const PTOptLosslessPalette& palette)
{
    const std::uint32_t count = palette.Count();
    std::vector<bool> painted(count, false);
    std::vector<std::uint64_t> eitherCounts(count, 0);
    for (std::size_t i = 0; i < frame.colors.size(); ++i) {
        if (frame.needs[i] == PTOptPixelNeed::clear) continue;
        const std::optional<std::uint8_t> index = palette.IndexOf(frame.colors[i]);
        if (!index) continue;
        if (frame.needs[i] == PTOptPixelNeed::paint) painted[*index] = true;
        if (frame.needs[i] == PTOptPixelNeed::either) ++eitherCounts[*index];
    }
    std::optional<std::uint8_t> best;
    for (std::uint32_t index = 0; index < count; ++index) {
        if (!painted[index] && eitherCounts[index] > 0 && (!best || eitherCounts[index] > eitherCounts[*best])) {
            best = static_cast<std::uint8_t>(index);
        }
    }
    if (best) return best;
    if (count < StoredEntries(count)) return static_cast<std::uint8_t>(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (!painted[index]) return static_cast<std::uint8_t>(index);
    }
    return std::nullopt;
}

// The frame's indices with every pixel that may be either marked in either.
std::vector<std::uint8_t> IndicesOf(const PTOptPlannedFrame& frame, const PTOptLosslessPalette& palette,
                                    std::optional<std::uint8_t> transparentIndex, std::vector<bool>& either)
{
    std::vector<std::uint8_t> indices(frame.colors.size());
    either.assign(frame.colors.size(), false);
    for (std::size_t i = 0; i < frame.colors.size(); ++i) {
        const std::optional<std::uint8_t> index =
            frame.needs[i] == PTOptPixelNeed::clear ? std::nullopt : palette.IndexOf(frame.colors[i]);
        indices[i] = index ? *index : *transparentIndex;
        either[i] = index && transparentIndex && frame.needs[i] == PTOptPixelNeed::either && *index != *transparentIndex;
    }
    return indices;
}

OvGIFFrameInfo InfoOf(const PTOptPlannedFrame& frame)
{
    OvGIFFrameInfo info;
    info.left = frame.left;
    info.top = frame.top;
    info.width = frame.width;
    info.height = frame.height;
    info.delay = frame.delay;
    info.disposal = frame.disposal;
    info.interlaced = false;
    return info;
}

// The one place where the lossless pass encodes a frame: its indices, row by row.
std::vector<std::uint8_t> EncodedIndices(const std::vector<std::uint8_t>& indices, const PTOptPlannedFrame& frame,
                                         const OvColorTable& colorTable, OvGIFFrameInfo& info)
{
    OvIndexedImage image(frame.width, frame.height, &colorTable);
    {
        const OvPixelLock lock(image);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::memcpy(lock.Row(y), indices.data() + std::size_t(y) * frame.width, frame.width);
        }
    }
    return OvGIFFile::EncodeImageData(image, info);
}

}  // namespace

bool PTOptLosslessPalette::Add(PTOptScreenPixel color)
{
    if (indices.count(color) != 0) return true;
    if (colors.size() == kMaxColors) return false;
    indices.emplace(color, static_cast<std::uint8_t>(colors.size()));
    colors.push_back(color);
    return true;
}

std::optional<std::uint8_t> PTOptLosslessPalette::IndexOf(PTOptScreenPixel color) const
{
    const auto found = indices.find(color);
    if (found == indices.end()) return std::nullopt;
    return found->second;
}

OvColorTable PTOptLosslessPalette::Table() const
{
    OvColorTable table(Count());
    for (std::uint32_t i = 0; i < Count(); ++i) table.SetColor(i, ColorOf(colors[i]));
    return table;
}

PTOptEncodedFrame EncodeLosslessFrame(const PTOptPlannedFrame& frame, const PTOptLosslessPalette* globalPalette)
{
    FrameTable table = TableFor(frame, globalPalette);
    const TransparencyNeed need = TransparencyNeedOf(frame, *table.palette);
    std::optional<std::uint8_t> transparentIndex;
    if (need.required || need.useful) transparentIndex = TransparentIndexFor(frame, *table.palette);
    if (need.required && !transparentIndex) {
        // Every entry is painted with: the frame gets a table of its own with one entry more.
        if (!table.isLocal) {
            table.local = *table.palette;
            table.palette = &table.local;
            table.isLocal = true;
        }
        if (table.local.Count() == kMaxColors) throw OV_ERROR(errBadValue);
        transparentIndex = static_cast<std::uint8_t>(table.local.Count());
    }
    PTOptEncodedFrame encoded{InfoOf(frame), {}};
    OvGIFFrameInfo& info = encoded.info;
    OvColorTable colorTable = table.palette->Table();
    // A transparent index past the colors lies in the stored table's black padding.
    if (transparentIndex && *transparentIndex >= colorTable.GetCount()) {
        colorTable.SetCount(*transparentIndex + 1u);
        colorTable.SetColor(*transparentIndex, OvColor{});
    }
    info.hasColorTable = table.isLocal;
    info.colorTable.Assign(colorTable);
    info.hasTransparency = transparentIndex.has_value();
    info.transparentIndex = transparentIndex.value_or(0);
    info.hasControl = info.delay != 0 || info.disposal != 0 || info.hasTransparency;

    std::vector<bool> either;
    std::vector<std::uint8_t> indices = IndicesOf(frame, *table.palette, transparentIndex, either);
    // The parse-guided choice mostly wins; a frame whose unchanged pixels all stay transparent
    // sometimes encodes shorter, so both are tried.
    std::vector<std::uint8_t> allTransparent = indices;
    for (std::size_t i = 0; i < either.size(); ++i) {
        if (either[i]) allTransparent[i] = info.transparentIndex;
    }
    ChooseEitherPixels(indices, either, info.transparentIndex, OvGIFFile::ColorBits(colorTable.GetCount()));
    encoded.imageData = EncodedIndices(indices, frame, colorTable, info);
    if (std::find(either.begin(), either.end(), true) != either.end()) {
        std::vector<std::uint8_t> other = EncodedIndices(allTransparent, frame, colorTable, info);
        if (other.size() < encoded.imageData.size()) encoded.imageData = std::move(other);
    }
    return encoded;
}
