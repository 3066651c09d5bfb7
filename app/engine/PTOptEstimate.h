// LZW code-length estimator: how many bits a frame's GIF code stream takes, without packing it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The dictionary layout of the estimator's LZW: slot p below 4096 heads the chain of strings that
// extend code p; chains continue upward from 4096.
struct LZWSlot {
    std::int16_t code;
    std::int16_t next;
    std::uint8_t appended;
};
inline constexpr std::size_t kLZWSlotCount = 8192;
inline constexpr std::uint16_t kLZWFirstChainSlot = 4096;
inline constexpr std::uint8_t kLZWMaxCodeSize = 12;

// The four passes of GIF interlacing, in stream order: first row and row step of each.
struct LZWInterlacePass {
    std::uint32_t firstRow;
    std::uint32_t rowStep;
};
inline constexpr std::array<LZWInterlacePass, 4> kLZWInterlacePasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

// The minimum code size the GIF writer uses for a color table of colorCount entries (1 to 256;
// anything else throws errBadValue): never 1, which GIF decoders do not accept.
std::uint8_t LZWMinimumCodeSize(std::uint32_t colorCount);

// Runs the same LZW compression as OvLZWEncoder (same dictionary, width timing and clear rule) but only
// adds up the widths of the codes. The first clear code is not counted; no packaging bytes are counted.
// Meant to live on the stack: it allocates nothing.
class LZWBitCounter {
public:
    void Start(std::uint8_t minimumCodeSize);
    void AddRows(const std::uint8_t* rowPointer, std::uint32_t width, std::uint32_t rowCount,
                 std::size_t rowStep);
    std::uint32_t Finish();

private:

    void Reset();
    void EmitCode();
    void AddIndex(std::uint8_t index);
    // The code of prefix + index when that string is known; otherwise adds it and returns -1.
    std::int16_t FindOrAdd(std::uint8_t index);
    void FillSlot(std::size_t slot, std::uint8_t index);

    std::uint16_t nextCode = 0;
    std::uint16_t clearCode = 0;
    std::uint16_t endCode = 0;
    std::uint16_t firstFreeCode = 0;
    std::int16_t prefix = -1;
    std::uint8_t codeSize = 0;
    std::uint8_t initialCodeSize = 0;
    std::uint8_t chargedSize = 0;
    std::uint16_t nextFreeSlot = kLZWFirstChainSlot;
    std::uint32_t totalBits = 0;
    std::array<LZWSlot, kLZWSlotCount> slots;
};

// Bits of the code stream of a frame of 8-bit indices; rows rowStride bytes apart, read in interlaced
// order when interlaced is set. colorCount (1 to 256) is the frame's color table size; anything else
// throws errBadValue.
std::uint32_t EstimateLZWBits(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::size_t rowStride, std::uint32_t colorCount, bool interlaced);
