#include "PTOptLosslessFrame.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// A frame's table: the global palette, or a local one of its own.
class FrameTable {
public:
    explicit FrameTable(const PTOptLosslessPalette* globalPalette) : global(globalPalette) {}

    const PTOptLosslessPalette& Palette() const { return global ? *global : local; }
    bool IsLocal() const { return global == nullptr; }
    // The local table, made a copy of the global one when the frame had none.
    PTOptLosslessPalette& Local()
    {
        if (global) local = *std::exchange(global, nullptr);
        return local;
    }

private:
    const PTOptLosslessPalette* global;
    PTOptLosslessPalette local;
};

// The global palette, or without one a local table of the colors the frame paints.
FrameTable TableFor(const PTOptPlannedFrame& frame, const PTOptLosslessPalette* globalPalette)
{
    FrameTable table(globalPalette);
    if (!table.IsLocal()) return table;
    for (std::size_t i = 0; i < frame.colors.size(); ++i) {
        const bool repeated = i > 0 && frame.colors[i] == frame.colors[i - 1] && frame.needs[i - 1] == PTOptPixelNeed::paint;
        if (frame.needs[i] == PTOptPixelNeed::paint && !repeated && !table.Local().Add(frame.colors[i])) throw OV_ERROR(errBadValue);
    }
    // A frame that paints nothing still needs an entry for a table to be written.
    if (table.Local().Count() == 0) table.Local().Add(0);
    return table;
}

// Where the frame's pixels need a transparent index (some must stay clear, or may be transparent
// and have no entry) and where one would only give the choice (they may be either).
struct TransparencyNeed {
    bool required = false;
    bool useful = false;
};

// Each pixel's entry in the frame's table: none for a pixel that stays clear or whose color has no
// entry. Neighbouring pixels mostly share a color, whose entry is then looked up once.
using Entries = std::vector<std::int16_t>;
constexpr std::int16_t kNoEntry = -1;

Entries EntriesOf(const PTOptPlannedFrame& frame, const PTOptLosslessPalette& palette)
{
    Entries entries(frame.colors.size(), kNoEntry);
    std::optional<PTOptScreenPixel> lastColor;
    std::int16_t lastEntry = kNoEntry;
    for (std::size_t i = 0; i < frame.colors.size(); ++i) {
        if (frame.needs[i] == PTOptPixelNeed::clear) continue;
        if (frame.colors[i] != lastColor) {
            lastColor = frame.colors[i];
            const std::optional<std::uint8_t> index = palette.IndexOf(frame.colors[i]);
            lastEntry = index ? std::int16_t(*index) : kNoEntry;
        }
        entries[i] = lastEntry;
    }
    return entries;
}

TransparencyNeed TransparencyNeedOf(const PTOptPlannedFrame& frame, const Entries& entries)
{
    TransparencyNeed need;
    for (std::size_t i = 0; i < frame.needs.size(); ++i) {
        if (frame.needs[i] == PTOptPixelNeed::clear) need.required = true;
        if (frame.needs[i] != PTOptPixelNeed::either) continue;
        need.useful = true;
        if (entries[i] == kNoEntry) need.required = true;
    }
    return need;
}

// The transparent index: of the entries the frame does not paint with, the one most pixels that may
// be either show (they then read the same whichever they become), else an entry of the stored table
// beyond the colors, else any; none when every entry is painted with.
std::optional<std::uint8_t> TransparentIndexFor(const PTOptPlannedFrame& frame, const Entries& entries, std::uint32_t count)
{
    std::vector<bool> painted(count, false);
    std::vector<std::uint64_t> eitherCounts(count, 0);
    for (std::size_t i = 0; i < frame.needs.size(); ++i) {
        if (entries[i] == kNoEntry) continue;
        if (frame.needs[i] == PTOptPixelNeed::paint) painted[std::size_t(entries[i])] = true;
        if (frame.needs[i] == PTOptPixelNeed::either) ++eitherCounts[std::size_t(entries[i])];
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
std::vector<std::uint8_t> IndicesOf(const PTOptPlannedFrame& frame, const Entries& entries,
                                    std::optional<std::uint8_t> transparentIndex, std::vector<bool>& either)
{
    std::vector<std::uint8_t> indices(frame.needs.size());
    either.assign(frame.needs.size(), false);
    for (std::size_t i = 0; i < frame.needs.size(); ++i) {
        const bool hasEntry = entries[i] != kNoEntry;
        indices[i] = hasEntry ? std::uint8_t(entries[i]) : *transparentIndex;
        either[i] = hasEntry && transparentIndex && frame.needs[i] == PTOptPixelNeed::either && indices[i] != *transparentIndex;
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
    const Entries entries = EntriesOf(frame, table.Palette());
    const TransparencyNeed need = TransparencyNeedOf(frame, entries);
    std::optional<std::uint8_t> transparentIndex;
    if (need.required || need.useful) transparentIndex = TransparentIndexFor(frame, entries, table.Palette().Count());
    if (need.required && !transparentIndex) {
        // Every entry is painted with: the frame gets a table of its own with one entry more.
        if (table.Local().Count() == kMaxColors) throw OV_ERROR(errBadValue);
        transparentIndex = static_cast<std::uint8_t>(table.Local().Count());
    }
    PTOptEncodedFrame encoded{InfoOf(frame), {}};
    OvGIFFrameInfo& info = encoded.info;
    OvColorTable colorTable = table.Palette().Table();
    // A transparent index past the colors lies in the stored table's black padding.
    if (transparentIndex && *transparentIndex >= colorTable.GetCount()) {
        colorTable.SetCount(*transparentIndex + 1u);
        colorTable.SetColor(*transparentIndex, OvColor{});
    }
    info.hasColorTable = table.IsLocal();
    info.colorTable.Assign(colorTable);
    info.hasTransparency = transparentIndex.has_value();
    info.transparentIndex = transparentIndex.value_or(0);
    info.hasControl = info.delay != 0 || info.disposal != 0 || info.hasTransparency;

    std::vector<bool> either;
    std::vector<std::uint8_t> indices = IndicesOf(frame, entries, transparentIndex, either);
    if (std::find(either.begin(), either.end(), true) == either.end()) {
        encoded.imageData = EncodedIndices(indices, frame, colorTable, info);
        return encoded;
    }
    // Three ways to fill the pixels that may be either, each the shortest on some frames: as the
    // encoder's parse suggests, all transparent, or all their color. The shortest stream is kept.
    std::vector<std::uint8_t> allTransparent = indices;
    for (std::size_t i = 0; i < either.size(); ++i) {
        if (either[i]) allTransparent[i] = info.transparentIndex;
    }
    std::vector<std::uint8_t> chosen = indices;
    ChooseEitherPixels(chosen, either, info.transparentIndex, OvGIFFile::ColorBits(colorTable.GetCount()));
    for (const std::vector<std::uint8_t>* fill : {&chosen, &allTransparent, &indices}) {
        std::vector<std::uint8_t> imageData = EncodedIndices(*fill, frame, colorTable, info);
        if (encoded.imageData.empty() || imageData.size() < encoded.imageData.size()) encoded.imageData = std::move(imageData);
    }
    return encoded;
}
