/*
 * Finds A B A pixel patterns in smooth areas whose swap to B A A is meant to help LZW.
 * EdgeStrength and ColorsFarApart feed IsSwapCandidate, which both the in-place ScanSwapCandidates
 * and OvSwapCandidateWalk use. The walk starts from one earlier scan's candidates and retests only
 * pairs a swap can affect. SwapPair queues those retests into the same key order Next follows, so
 * swaps made between calls are seen by later tests.
 */
#include "OvCode/OvPixelPairScan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

std::uint32_t ChannelStrength(std::int32_t nw, std::int32_t n, std::int32_t ne, std::int32_t w, std::int32_t e,
                              std::int32_t sw, std::int32_t s, std::int32_t se)
{
    // These are Sobel kernels over the 3 by 3 neighbourhood: right column minus left and top row
    // minus bottom, with the middle weighted twice. A flat area gives 0, while a step from 0 to
    // 255 across the columns gives 4 * 255 and is capped to 255.
    const std::int32_t horizontal = (ne + 2 * e + se) - (nw + 2 * w + sw);
    const std::int32_t vertical = (nw + 2 * n + ne) - (sw + 2 * s + se);
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(horizontal) + std::abs(vertical)), 255);
}

}  // namespace

std::uint8_t EdgeStrength(const std::uint8_t* pixel, std::uint32_t rowStride, const OvColor* colors)
{
    const std::uint8_t* above = pixel - rowStride;
    const std::uint8_t* below = pixel + rowStride;
    // Reads one pixel in every direction through the 256-entry lookup. Any index byte is valid,
    // but the pixel needs neighbours on all sides.
    const OvColor nw = colors[above[-1]], n = colors[above[0]], ne = colors[above[1]];
    const OvColor w = colors[pixel[-1]], e = colors[pixel[1]];
    const OvColor sw = colors[below[-1]], s = colors[below[0]], se = colors[below[1]];
    const std::uint32_t red = ChannelStrength(nw.red, n.red, ne.red, w.red, e.red, sw.red, s.red, se.red);
    const std::uint32_t green =
        ChannelStrength(nw.green, n.green, ne.green, w.green, e.green, sw.green, s.green, se.green);
    const std::uint32_t blue = ChannelStrength(nw.blue, n.blue, ne.blue, w.blue, e.blue, sw.blue, s.blue, se.blue);
    return static_cast<std::uint8_t>(std::max({red, green, blue}));
}

bool ColorsFarApart(OvColor colorA, OvColor colorB)
{
    // Each channel is tested alone: (0,0,0) is far apart from (129,0,0) but not from
    // (128,128,128).
    const auto far = [](std::uint8_t a, std::uint8_t b) { return std::abs(std::int32_t{a} - b) > 128; };
    return far(colorA.red, colorB.red) || far(colorA.green, colorB.green) || far(colorA.blue, colorB.blue);
}

bool IsSwapCandidate(const std::uint8_t* pixel, std::uint32_t rowStride, const OvColor* colors,
                     std::optional<std::uint8_t> transparentIndex)
{
    const std::uint8_t a = pixel[0];
    const std::uint8_t b = pixel[1];
    // Requires exactly X A B A with X unlike A, so a run of A before the pair is not cut; the swap
    // gives X B A A.
    if (pixel[2] != a || a == b || pixel[-1] == a) return false;
    if (transparentIndex && (a == *transparentIndex || b == *transparentIndex)) return false;
    // Both pixels of the pair must lie below the edge limit, since the swap moves each one.
    if (EdgeStrength(pixel, rowStride, colors) >= kSmoothEdgeLimit) return false;
    if (EdgeStrength(pixel + 1, rowStride, colors) >= kSmoothEdgeLimit) return false;
    return !ColorsFarApart(colors[a], colors[b]);
}

std::vector<OvPairPosition> FindSwapCandidates(const OvPairScanArea& area)
{
    std::vector<OvPairPosition> found;
    ScanSwapCandidates(area, std::nullopt, [&](std::uint8_t* pair) {
        // The offset from row 0 splits into column (remainder) and row (quotient) because pixels
        // holds whole rows of rowStride bytes.
        const auto offset = static_cast<std::size_t>(pair - area.pixels);
        found.push_back({static_cast<std::uint32_t>(offset % area.rowStride), static_cast<std::uint32_t>(offset / area.rowStride)});
    });
    return found;
}

OvSwapCandidateWalk::OvSwapCandidateWalk(const OvPairScanArea& area, std::vector<OvPairPosition> found,
                                         std::optional<std::uint8_t> transparentIndex)
    : area(area), found(std::move(found)), transparentIndex(transparentIndex)
{
}

std::uint8_t* OvSwapCandidateWalk::PixelOf(OvPairPosition pair) const
{
    return area.pixels + std::size_t{pair.y} * area.rowStride + pair.x;
}

bool OvSwapCandidateWalk::HoldsTransparentIndex(const std::uint8_t* pixel) const
{
    return transparentIndex && (pixel[0] == *transparentIndex || pixel[1] == *transparentIndex);
}

std::optional<OvPairPosition> OvSwapCandidateWalk::Next()
{
    while (nextFound < found.size() || !retests.empty()) {
        // Merges the found list and the retest set, both in key order, taking the smaller key each
        // time; ~0 stands for an exhausted source.
        const Key foundKey = nextFound < found.size() ? KeyOf(found[nextFound]) : ~Key{0};
        const Key retestKey = retests.empty() ? ~Key{0} : *retests.begin();
        const Key key = std::min(foundKey, retestKey);
        // The low 32 bits hold the column and the high bits the row, as KeyOf packs them.
        const OvPairPosition pair{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)};
        // A key present in both sources advances both, so the pair is tested once, afresh.
        if (foundKey == key) ++nextFound;
        std::uint8_t* pixel = PixelOf(pair);
        if (retestKey == key) {
            retests.erase(retests.begin());
            if (IsSwapCandidate(pixel, area.rowStride, area.colors, transparentIndex)) return pair;
        } else if (!HoldsTransparentIndex(pixel)) {
            return pair;  // nothing its test reads has changed since the scan found it
        }
    }
    return std::nullopt;
}

// Pairs start at odd columns; the scan takes those ending before the last column (x + 2 < width - 1).
void OvSwapCandidateWalk::RetestIfScanned(std::int64_t x, std::uint32_t y)
{
    // Drops columns outside 1 to width - 4 and the last row, matching the scan's range. A swap in
    // the bottom scanned row therefore queues nothing in the row below.
    if (x < 1 || x + 3 >= std::int64_t{area.width} || y + 1 >= area.height) return;
    retests.insert(KeyOf({static_cast<std::uint32_t>(x), y}));
}

// Later pairs reading the swapped pixels: the next one in the row, and three in the row below.
void OvSwapCandidateWalk::SwapPair(OvPairPosition pair)
{
    std::uint8_t* pixel = PixelOf(pair);
    // Earlier pairs in scan order also read these pixels, but the walk has passed them, so only
    // later ones are queued.
    std::swap(pixel[0], pixel[1]);
    const std::int64_t x = pair.x;
    RetestIfScanned(x + 2, pair.y);
    for (const std::int64_t column : {x - 2, x, x + 2}) RetestIfScanned(column, pair.y + 1);
}
