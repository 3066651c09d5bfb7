// Pixel-pair reordering: which pairs are candidates, which swaps stay, and when the greedy pass takes over.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvNearestColor.h"
#include "OvCode/OvPixelPairScan.h"
#include "OvCode/OvPostDither.h"
#include "OvCode/OvRealImage.h"
#include "PTOptEstimate.h"
#include "PTOptReorder.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// Rows written as digit strings separated by '/', e.g. "000/101/000".
Pixels ParseRows(const std::string& rows, std::uint32_t& width, std::uint32_t& height)
{
    Pixels pixels;
    width = static_cast<std::uint32_t>(rows.find('/') == std::string::npos ? rows.size() : rows.find('/'));
    for (char c : rows) {
        if (c != '/') pixels.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    height = width == 0 ? 0 : static_cast<std::uint32_t>(pixels.size() / width);
    return pixels;
}

// Entry i is the gray (100 + i): every pair of entries is close and every area is smooth.
std::vector<OvColor> NearGrays(std::uint32_t count)
{
    std::vector<OvColor> colors;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto level = static_cast<std::uint8_t>(100 + i);
        colors.push_back({level, level, level});
    }
    return colors;
}

std::unique_ptr<OvIndexedImage> MakeImage(std::uint32_t width, std::uint32_t height, const Pixels& pixels,
                                          const std::vector<OvColor>& colors)
{
    OvColorTable table(static_cast<std::uint32_t>(colors.size()));
    for (std::uint32_t i = 0; i < colors.size(); ++i) table.SetColor(i, colors[i]);
    auto image = std::make_unique<OvIndexedImage>(width, height, &table);
    const OvPixelLock lock(*image);
    std::copy(pixels.begin(), pixels.end(), lock.Base());
    return image;
}

std::unique_ptr<OvIndexedImage> MakeImage(const std::string& rows, const std::vector<OvColor>& colors)
{
    std::uint32_t width = 0, height = 0;
    const Pixels pixels = ParseRows(rows, width, height);
    return MakeImage(width, height, pixels, colors);
}

Pixels PixelsOf(const OvIndexedImage& image)
{
    const OvPixelLock lock(image);
    return Pixels(lock.Base(), lock.Base() + std::size_t{image.GetHeight()} * image.GetRowBytes());
}

TEST(CountSwapCandidates, FindsABAOnlyAtOddColumnsAfterAnotherIndex)
{
    const struct {
        const char* middleRow;
        std::uint32_t count;
    } cases[] = {
        {"07970000", 1},  // 7 9 7 starting at column 1
        {"00079700", 1},  // starting at column 3
        {"00797000", 0},  // starting at column 2: pairs never start at an even column
        {"77970000", 0},  // the index before the pair is 7 itself
        {"07770000", 0},  // a pair of equal indices is no swap
        {"07950000", 0},  // the index after the pair is not 7
        // Neighboring candidates at columns 1 and 3; a pair at column 5 would reach the border column.
        {"07979797", 2},
    };
    for (const auto& c : cases) {
        const auto image = MakeImage(std::string("00000000/") + c.middleRow + "/00000000", NearGrays(10));
        EXPECT_EQ(CountSwapCandidates(*image), c.count) << c.middleRow;
    }
}

TEST(CountSwapCandidates, RejectsFarApartColorsAndEdges)
{
    // Index 1 on both sides of the pair 0 1 cancels the horizontal gradient; the rows above and below
    // are equal, so the area is smooth whatever the colors of 0 and 1 are.
    const std::string rows = "00000/10100/00000";
    const OvColor black{0, 0, 0};
    const struct {
        const char* name;
        OvColor other;
        std::uint32_t count;
    } cases[] = {
        {"128 apart on every channel", {128, 128, 128}, 1},
        {"129 apart on red", {129, 0, 0}, 0},
        {"129 apart on blue", {0, 0, 129}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountSwapCandidates(*MakeImage(rows, {black, c.other})), c.count) << c.name;
    }
    // A white row above the pair makes a vertical edge far above the smoothness limit.
    EXPECT_EQ(CountSwapCandidates(*MakeImage("22222/10100/00000", {black, {1, 1, 1}, {255, 255, 255}})), 0u);
}

TEST(ReorderPixelPairs, LeavesNarrowLowAndTwoRowFramesUnchanged)
{
    const char* frames[] = {
        "0101/1010/0101/1010",              // 4 wide
        "2010101010",                        // 1 row
        "2010101010/2010101010",             // 2 rows: measured once, no inner row to scan
    };
    for (const char* rows : frames) {
        for (bool keeping : {false, true}) {
            const auto image = MakeImage(rows, NearGrays(3));
            const Pixels before = PixelsOf(*image);
            EXPECT_EQ(CountSwapCandidates(*image), 0u) << rows;
            if (keeping) {
                ReorderPixelPairsKeeping(*image, 2);
            } else {
                ReorderPixelPairs(*image);
            }
            EXPECT_EQ(PixelsOf(*image), before) << rows;
        }
    }
}

// Each frame has one candidate, 0 1 0 at column 1 of the middle row; the estimates before and after
// its swap are checked first, so each case shows the rule it is about.
struct MeasuredCase {
    const char* name;
    const char* rows;
    const char* swappedRows;
    int estimateChange;  // sign of (estimate after swap - estimate before)
    bool kept;
};

int Sign(std::uint32_t after, std::uint32_t before)
{
    return after < before ? -1 : (after > before ? 1 : 0);
}

std::uint32_t Estimate(const OvIndexedImage& image)
{
    const Pixels pixels = PixelsOf(image);
    return EstimateLZWBits(pixels.data(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(),
                           image.GetColorTable().GetCount(), false);
}

TEST(ReorderPixelPairs, KeepsASwapOnlyWhenTheCodeStreamGetsShorter)
{
    const MeasuredCase cases[] = {
        {"shorter", "0000000/2010000/0000000", "0000000/2100000/0000000", -1, true},
        {"equal: undone", "0000000/1010000/1100000", "0000000/1100000/1100000", 0, false},
        {"longer: undone", "2220202/0202001/2220102", "2220202/0022001/2220102", 1, false},
    };
    for (const MeasuredCase& c : cases) {
        const auto image = MakeImage(c.rows, NearGrays(3));
        const auto swapped = MakeImage(c.swappedRows, NearGrays(3));
        ASSERT_EQ(Sign(Estimate(*swapped), Estimate(*image)), c.estimateChange) << c.name;
        ReorderPixelPairs(*image);
        EXPECT_EQ(PixelsOf(*image), PixelsOf(c.kept ? *swapped : *MakeImage(c.rows, NearGrays(3)))) << c.name;
    }
}

TEST(ReorderPixelPairs, MeasuresRowsInTheInterlacedOrderOfTheFrame)
{
    // Read as rows 0, 1, 2 the swap leaves the estimate equal; read as rows 0, 2, 1 it shortens it.
    const char* rows = "0000000/1010000/0000000";
    const Pixels swapped = PixelsOf(*MakeImage("0000000/1100000/0000000", NearGrays(3)));
    for (bool interlaced : {false, true}) {
        const auto image = MakeImage(rows, NearGrays(3));
        auto info = std::make_unique<OvGIFFrameInfo>();
        info->interlaced = interlaced;
        image->SetInfo(std::move(info));
        ReorderPixelPairs(*image);
        EXPECT_EQ(PixelsOf(*image) == swapped, interlaced);
    }
}

TEST(ReorderPixelPairsKeeping, NeverSwapsAPairHoldingTheTransparentIndex)
{
    const char* rows = "0000000/2010000/0000000";
    const Pixels shorter = PixelsOf(*MakeImage("0000000/2100000/0000000", NearGrays(3)));
    const struct {
        std::uint8_t transparentIndex;
        bool swapped;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        const auto image = MakeImage(rows, NearGrays(3));
        ReorderPixelPairsKeeping(*image, c.transparentIndex);
        EXPECT_EQ(PixelsOf(*image), c.swapped ? shorter : PixelsOf(*MakeImage(rows, NearGrays(3))))
            << int{c.transparentIndex};
    }
}

// Rows "c a b a b a ..." make every pair of every inner row a candidate of the unchanged image.
Pixels BusyPattern(std::uint32_t width, std::uint32_t height)
{
    Pixels pixels(std::size_t{width} * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        pixels[std::size_t{y} * width] = 2;
        for (std::uint32_t x = 2; x < width; x += 2) pixels[std::size_t{y} * width + x] = 1;
    }
    return pixels;
}

TEST(ReorderPixelPairs, FramesOverTheWorkBudgetGoToTheGreedyPass)
{
    // 118 inner rows of 58 candidates: 6844 > 24,800,000 / 120 / 120 (about 1722).
    const std::uint32_t size = 120;
    const Pixels pixels = BusyPattern(size, size);
    for (bool keeping : {false, true}) {
        const auto image = MakeImage(size, size, pixels, NearGrays(3));
        const auto greedy = MakeImage(size, size, pixels, NearGrays(3));
        ASSERT_EQ(CountSwapCandidates(*image), 118u * 58u);
        if (keeping) {
            ReorderPixelPairsKeeping(*image, 2);
            PostDitherKeeping(*greedy, 2);
        } else {
            ReorderPixelPairs(*image);
            PostDither(*greedy);
        }
        EXPECT_NE(PixelsOf(*image), pixels);
        EXPECT_EQ(PixelsOf(*image), PixelsOf(*greedy));
    }
}

// Random short runs of the indices 0 to 3.
Pixels RandomRuns(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Pixels pixels(std::size_t{width} * height);
    std::uint8_t value = 0;
    for (std::uint8_t& pixel : pixels) {
        if (random() % 2 == 0) value = static_cast<std::uint8_t>(random() % 4);
        pixel = value;
    }
    return pixels;
}

struct Visit {
    std::uint32_t x;
    std::uint32_t y;
    bool operator==(const Visit&) const = default;
};

// Whether a visitor keeps the swap of a pair: by a rule of its position, the same in both walks.
using KeepRule = bool (*)(std::uint32_t x, std::uint32_t y);

std::vector<Visit> ScanAndSwap(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex, KeepRule keep)
{
    const std::array<OvColor, 256> colors = ColorLookup(image.GetColorTable());
    const OvPixelLock lock(image);
    const OvPairScanArea area{lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(), colors.data()};
    std::vector<Visit> visits;
    ScanSwapCandidates(area, transparentIndex, [&](std::uint8_t* pair) {
        const auto offset = static_cast<std::uint32_t>(pair - area.pixels);
        visits.push_back({offset % area.rowStride, offset / area.rowStride});
        if (keep(visits.back().x, visits.back().y)) std::swap(pair[0], pair[1]);
    });
    return visits;
}

std::vector<Visit> WalkAndSwap(OvIndexedImage& image, std::optional<std::uint8_t> transparentIndex, KeepRule keep)
{
    const std::array<OvColor, 256> colors = ColorLookup(image.GetColorTable());
    const OvPixelLock lock(image);
    const OvPairScanArea area{lock.Base(), image.GetWidth(), image.GetHeight(), image.GetRowBytes(), colors.data()};
    OvSwapCandidateWalk walk(area, FindSwapCandidates(area), transparentIndex);
    std::vector<Visit> visits;
    while (const std::optional<OvPairPosition> pair = walk.Next()) {
        visits.push_back({pair->x, pair->y});
        if (keep(pair->x, pair->y)) walk.SwapPair(*pair);
    }
    return visits;
}

// Swaps change the pixels later tests read: the walk, which tests again only the pairs next to a
// swap, must visit and swap what a fresh scan of the changing pixels does.
TEST(OvSwapCandidateWalk, VisitsWhatAScanOfTheChangingPixelsVisits)
{
    // Grays 120 apart: a swap moves the edge strength of the pairs below it across the smooth limit.
    const std::vector<OvColor> wide = {{0, 0, 0}, {120, 120, 120}, {60, 60, 60}, {255, 255, 255}};
    const struct {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        Pixels pixels;
        std::vector<OvColor> colors;
    } frames[] = {
        {"busy, even width", 40, 12, BusyPattern(40, 12), NearGrays(4)},
        {"busy, odd width", 41, 9, BusyPattern(41, 9), NearGrays(4)},
        {"narrowest", 5, 6, BusyPattern(5, 6), NearGrays(4)},
        {"random runs, near grays", 57, 33, RandomRuns(57, 33, 5), NearGrays(4)},
        {"busy, wide grays", 40, 12, BusyPattern(40, 12), wide},
    };
    const KeepRule rules[] = {
        [](std::uint32_t, std::uint32_t) { return true; },
        [](std::uint32_t, std::uint32_t) { return false; },
        [](std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 3) % 5 < 2; },
    };
    for (const auto& frame : frames) {
        for (const KeepRule keep : rules) {
            for (const std::optional<std::uint8_t> transparent : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{2}}) {
                const auto scanned = MakeImage(frame.width, frame.height, frame.pixels, frame.colors);
                const auto walked = MakeImage(frame.width, frame.height, frame.pixels, frame.colors);
                const std::vector<Visit> expected = ScanAndSwap(*scanned, transparent, keep);
                EXPECT_EQ(WalkAndSwap(*walked, transparent, keep), expected) << frame.name;
                EXPECT_EQ(PixelsOf(*walked), PixelsOf(*scanned)) << frame.name;
            }
        }
    }
}

}  // namespace
