// The LZW code-length estimator: bit counts worked out by hand from the GIF LZW rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "PTOptEstimate.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

std::uint32_t EstimateRow(const Pixels& row, std::uint32_t colorCount)
{
    return EstimateLZWBits(row.data(), static_cast<std::uint32_t>(row.size()), 1, row.size(), colorCount, false);
}

struct HandCase {
    const char* name;
    Pixels row;
    std::uint32_t colorCount;
    std::uint32_t bits;
};

TEST(EstimateLZWBits, MatchesHandWorkedCodeStreams)
{
    const HandCase cases[] = {
        // The pixel's code and the end code, 3 bits each (code size 2 for two colors).
        {"one pixel, two colors", {0}, 2, 6},
        {"one pixel, five colors", {4}, 5, 8},
        {"one pixel, 256 colors", {255}, 256, 18},
        {"no pixels: end code only", {}, 4, 3},
        // Every pair is new. Emitting code 1 fills the table up to 8, so the width becomes 4, but code 2
        // right after still goes out at 3 bits; then 3, 0 and the end code at 4: 3+3+3+4+4+4.
        {"width switch one code late", {0, 1, 2, 3, 0}, 4, 21},
        // Codes 0, 6 (0 0) and 7 (0 0 0); emitting 6 widens to 4 bits, which reaches the end code only.
        {"run of one index", {0, 0, 0, 0, 0, 0}, 4, 3 + 3 + 3 + 4},
    };
    for (const HandCase& c : cases) EXPECT_EQ(EstimateRow(c.row, c.colorCount), c.bits) << c.name;
}

// 256 indices in which no two neighbors repeat an earlier neighbor pair: blocks 0, s, 2s, ... (mod 256)
// for odd steps s; block s holds every pair (x, x + s) but (-s, 0), which is the step into the next block.
// Every pair is then a new string, so each index after the first emits one code.
Pixels AllPairsNew(std::size_t length)
{
    Pixels pixels;
    for (unsigned step = 1; pixels.size() < length; step += 2) {
        for (unsigned k = 0; k < 256 && pixels.size() < length; ++k) pixels.push_back(static_cast<std::uint8_t>(k * step));
    }
    return pixels;
}

TEST(EstimateLZWBits, FillsDictionaryThenClearsAtTwelveBits)
{
    // With 256 colors codes start at 9 bits. Code k after a clear adds entry 257 + k and is charged the
    // width in force two codes earlier: codes 1-255 at 9 bits, 256-767 at 10, 768-1791 at 11 and
    // 1792-3838 at 12; code 3838 makes the next code 4096, so a clear follows at once at 12 bits.
    const std::uint32_t fullTable = 255 * 9 + 512 * 10 + 1024 * 11 + 2047 * 12 + 12;
    const struct {
        std::size_t length;
        std::uint32_t bits;
    } cases[] = {
        // One code short of the clear: in place of code 3838 and the clear, the last index and the end
        // code go out, also at 12 bits each.
        {3838, fullTable},
        // Right after the clear, the last index and the end code are charged the initial 9 bits.
        {3839, fullTable + 9 + 9},
        {3840, fullTable + 9 + 9 + 9},
    };
    for (const auto& c : cases) EXPECT_EQ(EstimateRow(AllPairsNew(c.length), 256), c.bits) << c.length;
}

// A small frame of pseudo-random indices in which the row order changes the code stream.
Pixels MixedRows(std::uint32_t width, std::uint32_t height)
{
    Pixels pixels(static_cast<std::size_t>(width) * height);
    std::uint32_t state = 12345;
    for (std::uint8_t& pixel : pixels) {
        state = state * 1103515245u + 12345u;
        pixel = static_cast<std::uint8_t>((state >> 16) % 3);
    }
    return pixels;
}

Pixels RowsInOrder(const Pixels& pixels, std::uint32_t width, const std::vector<std::uint32_t>& order)
{
    Pixels reordered;
    for (std::uint32_t row : order) {
        reordered.insert(reordered.end(), pixels.begin() + row * width, pixels.begin() + (row + 1) * width);
    }
    return reordered;
}

TEST(EstimateLZWBits, InterlacedReadsTheFourPassesInOrder)
{
    const std::uint32_t width = 7;
    const std::vector<std::vector<std::uint32_t>> orders = {
        {0},
        {0, 1},  // the second pass (rows 4, 12, ...) is empty from here on down
        {0, 2, 1},
        {0, 4, 2, 1, 3},
        {0, 8, 4, 2, 6, 1, 3, 5, 7},
        {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15},
    };
    for (const auto& order : orders) {
        const auto height = static_cast<std::uint32_t>(order.size());
        const Pixels pixels = MixedRows(width, height);
        const Pixels reordered = RowsInOrder(pixels, width, order);
        EXPECT_EQ(EstimateLZWBits(pixels.data(), width, height, width, 3, true),
                  EstimateLZWBits(reordered.data(), width, height, width, 3, false))
            << "height " << height;
    }
    const Pixels tall = MixedRows(width, 17);
    EXPECT_NE(EstimateLZWBits(tall.data(), width, 17, width, 3, true),
              EstimateLZWBits(tall.data(), width, 17, width, 3, false));
}

TEST(EstimateLZWBits, ReadsOnlyWidthBytesOfEachStridedRow)
{
    const std::uint32_t width = 5, height = 6, stride = 9;
    const Pixels packed = MixedRows(width, height);
    Pixels padded(stride * height, 2);
    for (std::uint32_t row = 0; row < height; ++row) {
        std::copy_n(packed.begin() + row * width, width, padded.begin() + row * stride);
    }
    for (bool interlaced : {false, true}) {
        EXPECT_EQ(EstimateLZWBits(padded.data(), width, height, stride, 3, interlaced),
                  EstimateLZWBits(packed.data(), width, height, width, 3, interlaced));
    }
}

TEST(EstimateLZWBits, RejectsColorCountsOutsideOneTo256)
{
    const std::uint8_t pixel = 0;
    for (std::uint32_t colorCount : {0u, 257u}) {
        try {
            EstimateLZWBits(&pixel, 1, 1, 1, colorCount, false);
            ADD_FAILURE() << colorCount;
        } catch (const OvErrorCode& error) {
            EXPECT_EQ(error.GetCode(), errBadValue);
        }
    }
}

}  // namespace
