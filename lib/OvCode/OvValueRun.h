// OvValueRunEnd: where a run of one index value ends among pixel indices. Palette pictures hold
// long runs of one index, so runs are measured a word of pixels at a time: the word XOR the value
// repeated is zero while all its pixels hold the value, and its lowest set byte in memory order is
// the first pixel that differs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Pixels compared at a time: a caller that may read past its run's end reads whole words of them.
inline constexpr std::uint32_t kOvValueRunWordPixels = sizeof(std::uint64_t);

namespace OvValueRunDetail {

using PixelWord = std::uint64_t;
inline constexpr std::ptrdiff_t kWordPixels = kOvValueRunWordPixels;
inline constexpr PixelWord kEveryByte = ~PixelWord{0} / 0xFF;
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

inline PixelWord WordAt(const std::uint8_t* from)
{
    PixelWord word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

// How many pixels at the start of a word hold the value, given the nonzero bits where they differ.
inline std::ptrdiff_t LeadingSame(PixelWord differs)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(differs) / 8;
    else
        return std::countl_zero(differs) / 8;
}

}  // namespace OvValueRunDetail

// The first pixel in [from, end) that does not hold value, or end.
inline const std::uint8_t* OvValueRunEnd(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t value)
{
    using namespace OvValueRunDetail;
    const PixelWord repeated = value * kEveryByte;
    for (; end - from >= kWordPixels; from += kWordPixels) {
        const PixelWord differs = WordAt(from) ^ repeated;
        if (differs != 0) return from + LeadingSame(differs);
    }
    return std::find_if(from, end, [value](std::uint8_t pixel) { return pixel != value; });
}
