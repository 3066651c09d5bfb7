/*
 * Counts the bits a frame's GIF LZW code stream would take, without producing it. EstimateLZWBits
 * picks the minimum code size, starts an LZWBitCounter, feeds it the index rows in plain or
 * interlaced order, and takes the total from Finish. The counter keeps a prefix-plus-index
 * dictionary in a fixed slot array and widens codes up to 12 bits, then clears. Start must come
 * before AddRows, and Finish ends the count.
 */
#include "PTOptEstimate.h"

#include <algorithm>

#include "OvCode/OvGIFFile.h"

std::uint8_t LZWMinimumCodeSize(std::uint32_t colorCount)
{
    // A one-bit code size is not valid LZW for GIF decoders; the writer uses 2 instead.
    return std::max<std::uint8_t>(2, OvGIFFile::ColorBits(colorCount));
}

void LZWBitCounter::Start(std::uint8_t minimumCodeSize)
{
    if (minimumCodeSize == 1) minimumCodeSize = 2;  // as LZWMinimumCodeSize: decoders refuse 1
    clearCode = static_cast<std::uint16_t>(1u << minimumCodeSize);
    endCode = clearCode + 1;
    firstFreeCode = clearCode + 2;
    codeSize = initialCodeSize = chargedSize = minimumCodeSize + 1;
    Reset();
    prefix = -1;
    EmitCode();
    // The clear code emitted above only primes chargedSize; its bits are dropped here, so the
    // first clear is not counted.
    totalBits = 0;
}

void LZWBitCounter::Reset()
{
    // Taken before codeSize falls back, so a clear code emitted right after a full-table Reset is
    // charged at the old width, 12 bits.
    chargedSize = codeSize;
    nextCode = firstFreeCode;
    codeSize = initialCodeSize;
    nextFreeSlot = kLZWFirstChainSlot;
    for (LZWSlot& slot : slots) {
        slot.code = -1;
        slot.next = -1;
    }
}

// Only the width of a code matters here, not its value. A width decided after one code applies from
// the code after the next, as decoders expect.
void LZWBitCounter::EmitCode()
{
    totalBits += chargedSize;
    chargedSize = codeSize;
}

void LZWBitCounter::AddRows(const std::uint8_t* rowPointer, std::uint32_t width, std::uint32_t rowCount,
                            std::size_t rowStep)
{
    for (std::uint32_t row = 0; row < rowCount; ++row, rowPointer += rowStep) {
        for (std::uint32_t x = 0; x < width; ++x) AddIndex(rowPointer[x]);
    }
}

void LZWBitCounter::AddIndex(std::uint8_t index)
{
    if (prefix == -1) {
        prefix = index;
        return;
    }
    const std::int16_t known = FindOrAdd(index);
    if (known != -1) {
        prefix = known;
        return;
    }
    EmitCode();
    // Example: with minimum code size 2, codeSize starts at 3, and it widens once nextCode reaches
    // 8.
    if (nextCode >= (1u << codeSize)) {
        if (codeSize < kLZWMaxCodeSize) {
            ++codeSize;
        } else {
            // At 12 bits the table is full: the dictionary restarts and a clear code is charged.
            Reset();
            EmitCode();
        }
    }
    prefix = index;
}

std::int16_t LZWBitCounter::FindOrAdd(std::uint8_t index)
{
    std::size_t slot = static_cast<std::size_t>(prefix);
    if (slots[slot].code == -1) {
        FillSlot(slot, index);
        return -1;
    }
    for (;;) {
        if (slots[slot].appended == index) return slots[slot].code;
        if (slots[slot].next == -1) break;
        slot = static_cast<std::size_t>(slots[slot].next);
    }
    slots[slot].next = static_cast<std::int16_t>(nextFreeSlot);
    FillSlot(nextFreeSlot, index);
    return -1;
}

// The emit-and-widen rule keeps nextCode below 4096 and nextFreeSlot below 8192 between clears.
void LZWBitCounter::FillSlot(std::size_t slot, std::uint8_t index)
{
    slots[slot] = {static_cast<std::int16_t>(nextCode), -1, index};
    ++nextCode;
    ++nextFreeSlot;
}

std::uint32_t LZWBitCounter::Finish()
{
    // The pending prefix's code, then the end code.
    if (prefix != -1) EmitCode();
    EmitCode();
    return totalBits;
}

namespace {

std::uint32_t RowsInPass(const LZWInterlacePass& pass, std::uint32_t height)
{
    if (height <= pass.firstRow) return 0;
    // Example: with height 10, pass {4, 8} gives (10 - 4 + 7) / 8 = 1 row (row 4), and pass {1, 2}
    // gives 5 rows (1, 3, 5, 7, 9).
    return (height - pass.firstRow + pass.rowStep - 1) / pass.rowStep;
}

}  // namespace

std::uint32_t EstimateLZWBits(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::size_t rowStride, std::uint32_t colorCount, bool interlaced)
{
    LZWBitCounter counter;
    counter.Start(LZWMinimumCodeSize(colorCount));
    if (!interlaced) {
        counter.AddRows(pixels, width, height, rowStride);
    } else {
        for (const LZWInterlacePass& pass : kLZWInterlacePasses) {
            const std::uint32_t rows = RowsInPass(pass, height);
            if (rows > 0) counter.AddRows(pixels + pass.firstRow * rowStride, width, rows, pass.rowStep * rowStride);
        }
    }
    return counter.Finish();
}
