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
// The bit buffer takes another whole byte while it has room for one.
constexpr std::uint8_t kBitBufferRoom = 64 - 8;

}  // namespace

void OvLZWDecoder::Start(OvFile& source)
{
    file = &source;
    Begin(file->ReadByte());
}

void OvLZWDecoder::Start(const std::uint8_t* data, std::size_t size)
{
    file = nullptr;
    memoryAt = data;
    memoryEnd = data + size;
    Begin(ReadSourceByte());
}

std::uint8_t OvLZWDecoder::ReadSourceByte()
{
    if (file) return file->ReadByte();
    if (memoryAt == memoryEnd) throw OV_ERROR(errEndOfFile);
    return *memoryAt++;
}

// What OvFile::Read does: as many bytes as there are, but at least one.
std::uint32_t OvLZWDecoder::ReadSource(std::uint8_t* buffer, std::uint8_t count)
{
    if (file) return file->Read(buffer, count);
    const auto taken = static_cast<std::uint8_t>(std::min<std::size_t>(count, static_cast<std::size_t>(memoryEnd - memoryAt)));
    if (taken == 0) throw OV_ERROR(errEndOfFile);
    std::memcpy(buffer, memoryAt, taken);
    memoryAt += taken;
    return taken;
}

void OvLZWDecoder::Begin(std::uint8_t codeSize)
{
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
    bitCount = 0;
    stackTop = kStackCapacity;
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
    const std::uint8_t size = ReadSourceByte();
    if (size == 0) return false;
    // A sub-block cut short by the end of the file holds only the bytes that exist.
    blockLength = static_cast<std::uint8_t>(ReadSource(block, size));
    blockPos = 0;
    return true;
}

// Takes whole bytes of the sub-block in hand while they fit. The next sub-block is read only when
// the code still lacks bits, so the file is read exactly as far as the codes reach; false at the
// data terminator.
bool OvLZWDecoder::FillBits()
{
    for (;;) {
        while (bitCount <= kBitBufferRoom && blockPos < blockLength) {
            bitBuffer |= std::uint64_t{block[blockPos++]} << bitCount;
            bitCount += 8;
        }
        if (bitCount >= codeWidth) return true;
        if (!FillBlock()) return false;
    }
}

std::uint16_t OvLZWDecoder::ReadCode()
{
    if (bitCount < codeWidth && !FillBits()) return endCode;
    const auto code = static_cast<std::uint16_t>(bitBuffer & codeMask);
    bitBuffer >>= codeWidth;
    bitCount = static_cast<std::uint8_t>(bitCount - codeWidth);
    return code;
}

void OvLZWDecoder::Push(std::uint8_t value)
{
    if (kStackCapacity - stackTop > kMaxStringLength) throw OV_ERROR(errBadData);
    stack[--stackTop] = value;
}

// The first code after a clear (or at the start of the data) starts a string on its own: it
// must be a literal value, since no table entry exists yet that a larger code could name.
void OvLZWDecoder::StartString(std::uint16_t code)
{
    if (code >= clearCode) throw OV_ERROR(errBadData);
    const auto value = static_cast<std::uint8_t>(code);
    if (rows.at < rows.end) {
        *rows.at++ = value;
    } else {
        Push(value);
    }
    oldCode = code;
    firstChar = value;
}

// Unwinds the string of a code onto the stack (last value first) and adds the table entry that
// the code implies, checking every link: the way for strings whose shape is not known.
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
    Push(static_cast<std::uint8_t>(code));
    AddEntry(static_cast<std::uint8_t>(code));
}

// The entry that a decoded string implies (the previous string followed by this string's first
// value, its root), then the width and the previous code move on.
void OvLZWDecoder::AddEntry(std::uint8_t root)
{
    firstChar = root;
    // After the table is full one more entry goes to slot 4096, which no 12-bit code can name;
    // nextCode then stays put, so a stream that defers its clear code for any length decodes on.
    if (nextCode < kTableSize) {
        const std::uint16_t prefixLength = KnownLength(oldCode);
        const auto length = static_cast<std::uint16_t>(prefixLength != 0 ? prefixLength + 1 : 0);
        // The previous string followed by this string's first value: both were written one after
        // the other, so the new entry's string already stands where the previous one started.
        const bool copied = length != 0 && previousStart != nullptr && previousStart + length <= previousRowEnd;
        table[nextCode] = Entry{previousStart, copied ? epoch : 0, oldCode, length, root};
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

// As KnownLength, and a code beyond the table is the string being defined: the previous string
// and one value more.
std::uint16_t OvLZWDecoder::KnownStringLength(std::uint16_t code) const
{
    if (code < nextCode) return KnownLength(code);
    const std::uint16_t previousLength = KnownLength(oldCode);
    return static_cast<std::uint16_t>(previousLength != 0 ? previousLength + 1 : 0);
}

// A string of known length goes straight into the row when it fits there, else it waits on the stack.
void OvLZWDecoder::PutKnownString(std::uint16_t code, std::uint16_t length)
{
    inCode = code;
    const bool fits = length <= static_cast<std::size_t>(rows.end - rows.at);
    std::uint8_t* target = fits ? rows.at : stack.get() + (kStackCapacity - length);
    WriteKnownString(target, code, length);
    if (fits) {
        rows.at += length;
    } else {
        stackTop = static_cast<std::uint16_t>(kStackCapacity - length);
    }
    AddEntry(target[0]);
}

// Copies the string from where it stands earlier in this call's rows when that is known, else
// follows its prefix chain from the last value back.
void OvLZWDecoder::WriteKnownString(std::uint8_t* target, std::uint16_t code, std::uint16_t length) const
{
    if (code >= nextCode) {
        // The string being defined: the previous string followed by its own first value.
        WriteKnownString(target, oldCode, length - 1);
        target[length - 1] = target[0];
        return;
    }
    if (code >= clearCode && table[code].copyEpoch == epoch) {
        std::memmove(target, table[code].where, length);
        return;
    }
    std::uint8_t* at = target + length;
    while (code >= clearCode) {
        *--at = table[code].suffix;
        code = table[code].prefix;
    }
    *--at = static_cast<std::uint8_t>(code);
}

bool OvLZWDecoder::NextRow()
{
    if (rows.index + 1 >= rows.count) return false;
    ++rows.index;
    rows.at = rows.first + rows.index * rows.step;
    rows.end = rows.at + rows.width;
    return true;
}

// Moves the waiting values into the rows and starts the next row once one is full. False when the
// rows are full and values still wait for the next call.
bool OvLZWDecoder::FlushPending()
{
    for (;;) {
        const std::size_t count =
            std::min<std::size_t>(kStackCapacity - stackTop, static_cast<std::size_t>(rows.end - rows.at));
        std::memcpy(rows.at, stack.get() + stackTop, count);
        rows.at += count;
        stackTop = static_cast<std::uint16_t>(stackTop + count);
        if (rows.at < rows.end) return true;  // room left in the row, so nothing waits
        if (!NextRow()) return stackTop == kStackCapacity;
        if (stackTop == kStackCapacity) return true;
    }
}

// After a clear code the table starts afresh; a run of clear codes counts as one.
std::uint16_t OvLZWDecoder::SkipClears()
{
    ResetCodeWidth();
    nextCode = firstFree;
    oldCode = clearCode;
    std::uint16_t code = clearCode;
    while (code == clearCode) code = ReadCode();
    return code;
}

void OvLZWDecoder::DecodeCode(std::uint16_t code)
{
    if (oldCode == clearCode) {
        StartString(code);
    } else if (const std::uint16_t length = KnownStringLength(code); length != 0) {
        PutKnownString(code, length);
    } else {
        PushString(code);
    }
}

void OvLZWDecoder::DecodeRows(std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                              std::size_t rowStep)
{
    if (lastCode == endCode || width == 0 || rowCount == 0) return;
    ++epoch;  // copies written by earlier calls are not used: their rows belong to the caller
    previousStart = nullptr;
    // Rows without gaps between them are filled as one long row, so no string has to wait for a row change.
    const bool joined = rowStep == width;
    const std::size_t span = joined ? std::size_t{width} * rowCount : width;
    rows = Rows{rowStart, rowStep, span, joined ? 1u : rowCount, 0, rowStart, rowStart + span};
    while (FlushPending()) {
        std::uint16_t code = ReadCode();
        // Where this code's string will start, when that is inside the current row.
        const std::uint8_t* start = rows.at < rows.end ? rows.at : nullptr;
        if (code == clearCode) code = SkipClears();
        lastCode = code;
        if (code == endCode) return;
        DecodeCode(code);
        previousStart = start;
        previousRowEnd = rows.end;
    }
}
