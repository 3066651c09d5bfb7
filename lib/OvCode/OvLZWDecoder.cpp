#include "OvCode/OvLZWDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"

namespace {

constexpr std::uint8_t kMaxCodeWidth = 12;
// The longest string that the table can explain; anything longer comes from a cycle in hostile data.
constexpr std::uint16_t kMaxStringLength = 4097;

}  // namespace

void OvLZWDecoder::Start(OvFile& source)
{
    file = &source;
    const std::uint8_t codeSize = file->ReadByte();
    if (codeSize > kMaxCodeSize) throw OV_ERROR(errBadData);
    clearCode = static_cast<std::uint16_t>(1u << codeSize);
    endCode = clearCode + 1;
    firstFree = clearCode + 2;
    nextCode = firstFree;
    initialWidth = codeSize + 1;
    ResetCodeWidth();
    try {
        // Zeroed, so that slots no code has filled yet still read as defined values.
        table = std::make_unique<Entry[]>(kTableSize);
        stack = std::make_unique<std::uint8_t[]>(kStackCapacity);
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
    blockLength = 0;
    blockPos = 0;
    bitBuffer = 0;
    bitPos = 0;
    bitCount = 0;
    stackDepth = 0;
    lastCode = 0;
    // No previous code yet: the first code of a stream is handled like the first one after a clear.
    oldCode = clearCode;
    firstChar = 0;
}

void OvLZWDecoder::Finish()
{
    table.reset();
    stack.reset();
}

void OvLZWDecoder::ResetCodeWidth()
{
    codeWidth = initialWidth;
    codeLimit = static_cast<std::uint16_t>(1u << codeWidth);
    codeMask = codeLimit - 1u;
}

void OvLZWDecoder::GrowCodeWidth()
{
    if (nextCode < codeLimit || codeWidth >= kMaxCodeWidth) return;
    ++codeWidth;
    codeLimit = static_cast<std::uint16_t>(codeLimit << 1);
    codeMask = codeLimit - 1u;
}

// Returns false at the data terminator (a sub-block of size 0).
bool OvLZWDecoder::FillBlock()
{
    const std::uint8_t size = file->ReadByte();
    if (size == 0) return false;
    // A sub-block cut short by the end of the file holds only the bytes that exist.
    blockLength = static_cast<std::uint8_t>(file->Read(block, size));
    blockPos = 0;
    return true;
}

std::uint16_t OvLZWDecoder::ReadCode()
{
    unsigned need = bitPos + codeWidth;
    while (bitCount < need) {
        if (blockPos >= blockLength && !FillBlock()) return endCode;
        bitBuffer |= static_cast<std::uint32_t>(block[blockPos++]) << bitCount;
        bitCount += 8;
    }
    const auto code = static_cast<std::uint16_t>((bitBuffer >> bitPos) & codeMask);
    while (need >= 8) {
        bitBuffer >>= 8;
        need -= 8;
        bitCount -= 8;
    }
    bitPos = static_cast<std::uint8_t>(need);
    return code;
}

void OvLZWDecoder::Push(std::uint16_t value)
{
    if (stackDepth > kMaxStringLength) throw OV_ERROR(errBadData);
    stack[stackDepth++] = static_cast<std::uint8_t>(value);
}

// The first code after a clear (or at the start of the data) starts a string on its own: it
// must be a literal value, since no table entry exists yet that a larger code could name.
void OvLZWDecoder::StartString(std::uint16_t code)
{
    if (code >= clearCode) throw OV_ERROR(errBadData);
    Push(code);
    oldCode = code;
    firstChar = code;
}

// Unwinds the string of a code onto the stack (last value first) and adds the table entry that
// the code implies: the previous string followed by this string's first value.
void OvLZWDecoder::PushString(std::uint16_t code)
{
    inCode = code;
    if (code >= nextCode) {
        // The code the encoder is defining right now: the previous string plus its own first value.
        Push(firstChar);
        code = oldCode;
    }
    while (code >= clearCode) {
        if (code >= nextCode) throw OV_ERROR(errBadData);
        Push(table[code].suffix);
        code = table[code].prefix;
    }
    Push(code);
    AddEntry(code);
}

// The entry that a decoded string implies (the previous string followed by this string's first
// value, its root), then the width and the previous code move on.
void OvLZWDecoder::AddEntry(std::uint16_t root)
{
    firstChar = root;
    // After the table is full one more entry goes to slot 4096, which no 12-bit code can name;
    // nextCode then stays put, so a stream that defers its clear code for any length decodes on.
    if (nextCode < kTableSize) {
        const std::uint16_t prefixLength = oldCode < nextCode ? KnownLength(oldCode) : 0;
        const auto length = static_cast<std::uint16_t>(prefixLength != 0 ? prefixLength + 1 : 0);
        // The previous string followed by this string's first value: both were written one after
        // the other, so the new entry's string already stands where the previous one started.
        const bool copied = length != 0 && previousStart != nullptr && previousStart + length <= previousRowEnd;
        table[nextCode] = Entry{oldCode, static_cast<std::uint8_t>(root), length, copied ? epoch : 0, previousStart};
        ++nextCode;
    }
    GrowCodeWidth();
    oldCode = inCode;
}

// The length of a code's string when it can be written straight out, else 0.
std::uint16_t OvLZWDecoder::KnownLength(std::uint16_t code) const
{
    if (code < clearCode) return 1;
    return code < nextCode ? table[code].length : 0;
}

// A string of known length goes straight into the row, last value first, with no stack between.
void OvLZWDecoder::WriteString(std::uint8_t* target, std::uint16_t code, std::uint16_t length)
{
    inCode = code;
    std::uint8_t* at = target + length;
    while (code >= clearCode) {
        *--at = table[code].suffix;
        code = table[code].prefix;
    }
    *--at = static_cast<std::uint8_t>(code);
    AddEntry(code);
}

// A string that stands earlier in this call's rows is copied from there; its first value is the
// low byte of its root literal, all that the new entry needs of it.
void OvLZWDecoder::CopyString(std::uint8_t* target, std::uint16_t code, std::uint16_t length)
{
    inCode = code;
    std::memmove(target, table[code].where, length);
    AddEntry(target[0]);
}

void OvLZWDecoder::DecodeRows(std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                              std::size_t rowStep)
{
    if (lastCode == endCode || width == 0 || rowCount == 0) return;
    ++epoch;  // copies written by earlier calls are not used: their rows belong to the caller
    previousStart = nullptr;
    std::uint32_t x = 0;
    std::uint32_t r = 0;
    std::uint8_t* row = rowStart;
    for (;;) {
        while (stackDepth > 0) {
            if (x == width) {
                if (++r == rowCount) return;  // the rest of the string waits for the next call
                row = rowStart + r * rowStep;
                x = 0;
            }
            const std::uint32_t fits = std::min<std::uint32_t>(stackDepth, width - x);
            for (std::uint32_t i = 0; i < fits; ++i) row[x++] = stack[--stackDepth];
        }
        std::uint16_t code = ReadCode();
        lastCode = code;
        if (code == endCode) return;
        // Where this code's string will start, when that is inside the current row.
        const std::uint8_t* start = x < width ? row + x : nullptr;
        if (code == clearCode) {
            ResetCodeWidth();
            nextCode = firstFree;
            while (code == clearCode) code = ReadCode();  // a run of clear codes counts as one
            lastCode = code;
            if (code == endCode) return;
            StartString(code);
        } else if (oldCode == clearCode) {
            StartString(code);
        } else if (const std::uint16_t length = KnownLength(code);
                   length != 0 && stackDepth == 0 && length <= width - x) {
            if (code >= clearCode && table[code].copyEpoch == epoch) {
                CopyString(row + x, code, length);
            } else {
                WriteString(row + x, code, length);
            }
            x += length;
        } else {
            PushString(code);
        }
        previousStart = start;
        previousRowEnd = row + width;
    }
}
