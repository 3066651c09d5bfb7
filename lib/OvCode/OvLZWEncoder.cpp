#include "OvCode/OvLZWEncoder.h"

#include <algorithm>
#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"

namespace {

constexpr std::uint8_t kMaxCodeWidth = 12;
// GIF decoders need a minimum code size of at least 2; above 11 codes would not fit in 12 bits.
constexpr std::uint8_t kMinCodeSize = 2;
constexpr std::uint8_t kMaxCodeSize = 11;
constexpr std::uint16_t kFirstOverflowSlot = 4096;
constexpr std::uint16_t kMaxSubBlock = 255;

}  // namespace

void OvLZWEncoder::Start(OvFile& target, std::uint8_t codeSize)
{
    file = &target;
    if (codeSize > kMaxCodeSize) throw OV_ERROR(errBadValue);
    const std::uint8_t m = std::max(codeSize, kMinCodeSize);
    try {
        table = std::make_unique<Slot[]>(kTableSlots);
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
    file->WriteByte(m);
    clearCode = static_cast<std::uint16_t>(1u << m);
    endCode = clearCode + 1;
    firstFree = clearCode + 2;
    initialWidth = m + 1;
    codeWidth = initialWidth;
    emitWidth = initialWidth;
    ResetTable();
    bitBuffer = 0;
    bitCount = 0;
    blockLength = 0;
    prefix = -1;
    EmitCode(clearCode);
}

void OvLZWEncoder::ResetTable()
{
    // The clear code that follows a reset still goes out at the width in force before it.
    emitWidth = codeWidth;
    codeWidth = initialWidth;
    nextCode = firstFree;
    codeLimit = static_cast<std::uint16_t>(1u << initialWidth);
    std::fill_n(table.get(), kTableSlots, Slot{-1, -1, 0});
    overflowNext = kFirstOverflowSlot;
}

void OvLZWEncoder::StoreSlot(std::uint16_t slot, std::uint8_t value)
{
    table[slot] = Slot{static_cast<std::int16_t>(nextCode), -1, value};
    ++nextCode;
    ++overflowNext;  // advances at every addition, so the overflow area never runs out between clears
}

// Returns true with the string's code when prefixCode followed by value is known; otherwise adds
// it under nextCode and returns false.
bool OvLZWEncoder::LookUpOrAdd(std::uint16_t prefixCode, std::uint8_t value, std::uint16_t& code)
{
    std::uint16_t slot = prefixCode;
    if (table[slot].code < 0) {
        StoreSlot(slot, value);
        return false;
    }
    for (;;) {
        if (table[slot].value == value) {
            code = static_cast<std::uint16_t>(table[slot].code);
            return true;
        }
        if (table[slot].next < 0) break;
        slot = static_cast<std::uint16_t>(table[slot].next);
    }
    table[slot].next = static_cast<std::int16_t>(overflowNext);
    StoreSlot(overflowNext, value);
    return false;
}

void OvLZWEncoder::EncodePixel(std::uint8_t value)
{
    // A value at or above the clear code would be read back as a control code: the stream would
    // be corrupt, so it is refused instead of written.
    if (value >= clearCode) throw OV_ERROR(errBadValue);
    if (prefix < 0) {
        prefix = value;
        return;
    }
    std::uint16_t code = 0;
    if (LookUpOrAdd(static_cast<std::uint16_t>(prefix), value, code)) {
        prefix = static_cast<std::int16_t>(code);
        return;
    }
    EmitCode(static_cast<std::uint16_t>(prefix));
    if (nextCode >= codeLimit) {
        if (codeWidth >= kMaxCodeWidth) {
            ResetTable();
            EmitCode(clearCode);
        } else {
            ++codeWidth;
            codeLimit = static_cast<std::uint16_t>(codeLimit << 1);
        }
    }
    prefix = value;
}

void OvLZWEncoder::EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                              std::size_t rowStep)
{
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const std::uint8_t* row = rowStart + r * rowStep;
        for (std::uint32_t x = 0; x < width; ++x) EncodePixel(row[x]);
    }
}

// A width increase decided after a code takes effect one code later: the decoder only learns
// of the entry that filled the width when it reads the following code.
void OvLZWEncoder::EmitCode(std::uint16_t code)
{
    bitBuffer |= static_cast<std::uint32_t>(code) << bitCount;
    bitCount += emitWidth;
    while (bitCount >= 8) {
        EmitByte(static_cast<std::uint8_t>(bitBuffer & 0xFF));
        bitBuffer >>= 8;
        bitCount -= 8;
    }
    emitWidth = codeWidth;
    if (code == endCode && bitCount > 0) {
        EmitByte(static_cast<std::uint8_t>(bitBuffer & 0xFF));
        bitBuffer = 0;
        bitCount = 0;
    }
}

void OvLZWEncoder::EmitByte(std::uint8_t value)
{
    ++blockLength;
    block[blockLength] = value;
    if (blockLength == kMaxSubBlock) {
        block[0] = static_cast<std::uint8_t>(kMaxSubBlock);
        file->Write(block, sizeof block);
        blockLength = 0;
    }
}

void OvLZWEncoder::Finish()
{
    table.reset();
    if (prefix >= 0) EmitCode(static_cast<std::uint16_t>(prefix));
    prefix = -1;
    EmitCode(endCode);
    if (blockLength > 0) {
        block[0] = static_cast<std::uint8_t>(blockLength);
        file->Write(block, blockLength + 1u);
        blockLength = 0;
    }
    file->WriteByte(0);
}
