/*
 * Turns a 24-bit source image into indexed pixels on a stored palette, looking up each pixel's
 * nearest allowed entry through an OvRemapLookupTree. SetPalette, SetSource, SetAllowedEntries and
 * SetDither configure the task, and Remap checks the source and prepares the target before
 * RemapPixels fills it. With dithering on, rows are scanned in alternating directions. Each pixel
 * is first corrected by the error it received, the corrected color is looked up, and the rounding
 * error is then spread to its neighbors through two error rows that swap at each row's end.
 * Progress advances once per row.
 */
#include "OvCode/OvQuantRemap.h"

#include <algorithm>
#include <new>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvRemapLookupTree.h"

namespace {

// Channels above this are left uncorrected, so highlights do not speckle.
constexpr std::int32_t kUncorrectedAbove = 246;

using ErrorCell = std::array<std::int16_t, 3>;
using ErrorRow = std::vector<ErrorCell>;
using Channels = std::array<std::int32_t, 3>;

// Per-channel minimum and maximum of the usable palette colors; dithered colors stay inside it.
struct ColorBounds {
    // Starting low at 255 and high at 0 lets the first entry set both bounds; with at least one
    // entry, low never exceeds high, which std::clamp needs.
    Channels low{255, 255, 255};
    Channels high{0, 0, 0};

    ColorBounds(const OvColorTable& palette, const std::vector<std::uint8_t>& entries)
    {
        for (std::uint8_t entry : entries) {
            OvColor color;
            palette.GetColor(entry, color);
            const Channels channels{color.red, color.green, color.blue};
            for (std::size_t c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], channels[c]);
                high[c] = std::max(high[c], channels[c]);
            }
        }
    }
};

// The source pixel corrected by its accumulated error, which is then cleared. Only negative errors
// act where column plus row is even and only positive ones where it is odd, which keeps the
// pattern regular and easier to compress.
Channels CorrectedInput(const std::uint8_t* pixel, ErrorCell& error, bool evenCell, const ColorBounds& bounds)
{
    Channels input;
    for (std::size_t c = 0; c < 3; ++c) {
        // Example for an even cell with pixel 100 and error -30 in green: e stays -30, is halved
        // to -15, and the input becomes 85. In an odd cell the same error is dropped and the input
        // stays 100.
        std::int32_t e = error[c];
        e = evenCell ? std::min(e, 0) : std::max(e, 0);
        if (pixel[c] > kUncorrectedAbove) e = 0;
        if (c == 1) e /= 2;
        // The result stays inside the palette's channel range, so errors cannot push toward colors
        // no entry can reach.
        input[c] = std::clamp(pixel[c] + e, bounds.low[c], bounds.high[c]);
    }
    // The error is consumed once, including any part dropped by the sign rule, so the cell starts
    // from zero for later use.
    error = {0, 0, 0};
    return input;
}

void AddError(ErrorCell& cell, std::int32_t difference, std::int32_t parts, std::int32_t divisor, std::size_t c)
{
    // The neighbor receives the negated, scaled difference, with the integer division truncating
    // toward zero. For example, a difference of 20 with 7 parts over 18 gives 7, and the cell
    // drops by 7.
    cell[c] = static_cast<std::int16_t>(cell[c] - difference * parts / divisor);
}

// Floyd-Steinberg spreading of (chosen - input) against the scan direction's neighbors.
void Diffuse(const Channels& input, OvColor chosen, std::uint32_t x, std::int32_t direction, std::int32_t divisor,
             ErrorRow& current, ErrorRow& next)
{
    const Channels output{chosen.red, chosen.green, chosen.blue};
    // The caller passes only interior columns, so x plus or minus one stays within the row in
    // either direction. The unsigned wrap of x plus -1 still yields x - 1.
    const std::size_t ahead = x + direction;
    const std::size_t behind = x - direction;
    for (std::size_t c = 0; c < 3; ++c) {
        // The weights 7, 3, 5 and 1 add up to 16, so with divisor 18 about 16/18 of each
        // difference is passed on.
        const std::int32_t difference = output[c] - input[c];
        AddError(current[ahead], difference, 7, divisor, c);
        AddError(next[behind], difference, 3, divisor, c);
        AddError(next[x], difference, 5, divisor, c);
        AddError(next[ahead], difference, 1, divisor, c);
    }
}

}  // namespace

void OvQuantRemap::SetPalette(const OvColorTable& colorTable)
{
    palette.Assign(colorTable);
    // The count is recorded here and later limited again by the table's own count.
    paletteSize = static_cast<std::uint16_t>(colorTable.GetCount());
}

void OvQuantRemap::SetAllowedEntries(const std::uint8_t* flags)
{
    // Without flags, every usable entry is a candidate.
    if (!flags) {
        allowed.reset();
        return;
    }
    allowed.emplace();
    // Exactly 256 flags are read, so the caller's array must hold that many.
    std::copy_n(flags, allowed->size(), allowed->begin());
}

std::unique_ptr<OvIndexedImage> OvQuantRemap::Remap(std::unique_ptr<OvIndexedImage> target)
{
    if (!source) throw OV_ERROR(errBadArgument);
    if (!target) {
        // A new image takes the source's size and is built on the stored palette.
        target = OV_NEW(OvIndexedImage, source->GetWidth(), source->GetHeight(), &palette);
    } else {
        if (target->GetWidth() != source->GetWidth() || target->GetHeight() != source->GetHeight())
            throw OV_ERROR(errBadArgument);
        target->GetColorTable().Assign(palette);
    }
    RemapPixels(*target);
    return target;
}

void OvQuantRemap::RemapPixels(OvIndexedImage& target)
{
    // Entries beyond the table are never candidates, whatever the palette size or the flags say, so
    // every produced index lies inside the target's table.
    std::vector<std::uint8_t> entries;
    const std::uint32_t usable = std::min<std::uint32_t>(paletteSize, palette.GetCount());
    for (std::uint32_t i = 0; i < usable; ++i)
        if (!allowed || (*allowed)[i]) entries.push_back(static_cast<std::uint8_t>(i));
    // An empty list would leave nothing to look up, and ColorBounds would keep low above high.
    if (entries.empty()) throw OV_ERROR(errBadValue);

    const OvRemapLookupTree tree(palette, entries);
    const ColorBounds bounds(palette, entries);
    const std::uint32_t width = source->GetWidth();
    const std::uint32_t height = source->GetHeight();
    // With the default damping of 2 the divisor is 18, against Floyd-Steinberg's 16.
    const std::int32_t divisor = 2 * (11 - damping);
    // The error rows hold one cell per column and stay empty when dithering is off.
    ErrorRow current(dither ? width : 0);
    ErrorRow next(current.size());

    SetStatusText("Remapping...");
    BeginSteps(height);
    const OvPixelLock sourceLock(*source);
    const OvPixelLock targetLock(target);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* sourceRow = sourceLock.Row(y);
        std::uint8_t* targetRow = targetLock.Row(y);
        // Even rows run left to right and odd rows right to left, so errors do not always drift
        // the same way.
        const bool leftToRight = y % 2 == 0;
        const std::int32_t direction = leftToRight ? 1 : -1;
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::uint32_t x = leftToRight ? i : width - 1 - i;
            const std::uint8_t* pixel = sourceRow + 3 * std::size_t{x};
            if (!dither) {
                targetRow[x] = tree.Lookup({pixel[0], pixel[1], pixel[2]});
                continue;
            }
            const Channels input = CorrectedInput(pixel, current[x], (x + y) % 2 == 0, bounds);
            const std::uint8_t index = tree.Lookup({static_cast<std::uint8_t>(input[0]),
                                                    static_cast<std::uint8_t>(input[1]),
                                                    static_cast<std::uint8_t>(input[2])});
            targetRow[x] = index;
            // The first and last columns still take in their error but pass none on, because one
            // of their neighbors would fall outside the row; rows of width 1 or 2 therefore never
            // diffuse.
            if (x != 0 && x + 1 != width) Diffuse(input, palette.GetEntries()[index], x, direction, divisor, current, next);
        }
        // The errors gathered for the next row become current, and the old row is zeroed to gather
        // the row after.
        std::swap(current, next);
        std::fill(next.begin(), next.end(), ErrorCell{0, 0, 0});
        AdvanceStep();
    }
    EndSteps();
}
