// The pixel-pair candidate scan shared by the measured pixel-pair reordering and the greedy
// post-dither pass: both look for A B A patterns in smooth areas whose swap to B A A helps LZW.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "OvCode/OvColor.h"

// Pairs whose edge strength reaches this lie on an edge, where a swap would be visible.
inline constexpr std::uint32_t kSmoothEdgeLimit = 180;

// Largest Sobel gradient (|horizontal| + |vertical|, capped at 255) over red, green and blue at the
// pixel; colors is a 256-entry lookup array. Precondition: the pixel is not on the image border.
std::uint8_t EdgeStrength(const std::uint8_t* pixel, std::uint32_t rowStride, const OvColor* colors);

// True when red, green or blue differ by more than 128.
bool ColorsFarApart(OvColor colorA, OvColor colorB);

struct OvPairScanArea {
    std::uint8_t* pixels;     // row 0
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowStride;
    const OvColor* colors;    // 256 entries
};

// Whether the pair starting at pixel is a swap candidate (all tests but the row and column range).
bool IsSwapCandidate(const std::uint8_t* pixel, std::uint32_t rowStride, const OvColor* colors,
                     std::optional<std::uint8_t> transparentIndex);

// Visits every candidate pair (columns x and x + 1, x = 1, 3, 5, ... while x + 2 < width - 1; rows
// 1 to height - 2), reading the pixels as they stand, so changes the visitor makes to a pair are seen
// by later tests. visit receives a pointer to the pair's first pixel. Pairs with the transparent
// index, when one is given, are never candidates.
template <class Visit>
void ScanSwapCandidates(const OvPairScanArea& area, std::optional<std::uint8_t> transparentIndex, Visit visit)
{
    if (area.width < 5 || area.height < 3) return;
    const std::uint32_t pairsPerRow = (area.width - 3) / 2;
    for (std::uint32_t y = 1; y + 1 < area.height; ++y) {
        std::uint8_t* row = area.pixels + std::size_t{y} * area.rowStride;
        for (std::uint32_t k = 0; k < pairsPerRow; ++k) {
            std::uint8_t* pair = row + 1 + 2 * k;
            if (IsSwapCandidate(pair, area.rowStride, area.colors, transparentIndex)) visit(pair);
        }
    }
}

// A pair by the column of its first pixel and its row.
struct OvPairPosition {
    std::uint32_t x;
    std::uint32_t y;
};

// The candidates of one scan of the pixels as they stand, in scan order, the transparent index playing
// no part.
std::vector<OvPairPosition> FindSwapCandidates(const OvPairScanArea& area);

// Visits the same pairs as ScanSwapCandidates would, in the same order, given the candidates one scan
// found before any swap: a pair's test reads only its own row and the rows next to it, two columns
// either side, so only the pairs next to a swap made during the walk are tested again.
class OvSwapCandidateWalk {
public:
    OvSwapCandidateWalk(const OvPairScanArea& area, std::vector<OvPairPosition> found,
                        std::optional<std::uint8_t> transparentIndex);

    // The next candidate in scan order, or nothing once the walk is over.
    std::optional<OvPairPosition> Next();

    // Swaps the pair's two pixels; the pairs whose tests read them are tested again when reached.
    void SwapPair(OvPairPosition pair);

private:
    using Key = std::uint64_t;  // row, then column: keys sort in scan order
    static Key KeyOf(OvPairPosition pair) { return (Key{pair.y} << 32) | pair.x; }
    std::uint8_t* PixelOf(OvPairPosition pair) const;
    bool HoldsTransparentIndex(const std::uint8_t* pixel) const;
    void RetestIfScanned(std::int64_t x, std::uint32_t y);

    OvPairScanArea area;
    std::vector<OvPairPosition> found;
    std::size_t nextFound = 0;
    std::set<Key> retests;
    std::optional<std::uint8_t> transparentIndex;
};
