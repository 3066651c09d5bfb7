#include "OvCode/OvLZWEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"

namespace {

constexpr std::uint8_t kMaxCodeWidth = 12;
// GIF decoders need a minimum code size of at least 2; above 11 codes would not fit in 12 bits.
constexpr std::uint8_t kMinCodeSize = 2;
constexpr std::uint8_t kMaxCodeSize = 11;
// Codes that can be a prefix: every code below the largest, 4095.
constexpr std::uint32_t kPrefixCodes = 4096;
// A hash slot keeps the string's code in its low bits, below the key (prefix code << 8 | value).
constexpr std::uint32_t kCodeBits = 12;
constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;

// The hint of a string not yet known; no byte value matches it.
constexpr std::uint32_t kNoString = 0x100;
// In a code's recent hint: all strings of the code are in the hash.
constexpr std::uint32_t kHashed = 0x200;
// The bits of a hint that a matching value equals.
constexpr std::uint32_t kHintMatch = 0x1FF;

std::uint32_t Hint(std::uint32_t code, std::uint8_t value)
{
    return code << 16 | value;
}

std::uint32_t Key(std::uint32_t prefixCode, std::uint8_t value)
{
    return prefixCode << 8 | value;
}

}  // namespace

void OvLZWEncoder::Start(OvFile& target, std::uint8_t codeSize)
{
    file = &target;
    if (codeSize > kMaxCodeSize) throw OV_ERROR(errBadValue);
    const std::uint8_t m = std::max(codeSize, kMinCodeSize);
    try {
        slots = std::make_unique<std::uint32_t[]>(kHashSlots);  // zeroed: every slot free
        hints = std::make_unique<Hints[]>(kPrefixCodes);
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
    hashedStrings = 0;
    ResetTable();
    bitBuffer = 0;
    bitCount = 0;
    dataLength = 0;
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
    if (hashedStrings > 0) {
        std::fill_n(slots.get(), kHashSlots, 0u);
        hashedStrings = 0;
    }
    // Only the literals are codes now; a later code gets its hints cleared when it is assigned.
    std::fill_n(hints.get(), clearCode, Hints{kNoString, kNoString});
}

// A value at or above the clear code would be read back as a control code: the stream would be
// corrupt, so a row holding one is refused instead of written.
void OvLZWEncoder::CheckRow(const std::uint8_t* row, std::uint32_t width) const
{
    if (clearCode > 0xFF) return;  // every byte value is a literal
    std::uint8_t largest = 0;
    for (std::uint32_t x = 0; x < width; ++x) largest = std::max(largest, row[x]);
    if (largest >= clearCode) throw OV_ERROR(errBadValue);
}

// The found string becomes the code's recent hint; the flag stays with the recent one.
void OvLZWEncoder::Remember(Hints& known, std::uint32_t hint)
{
    known = Hints{(hint & ~kHashed) | (known.recent & kHashed), known.recent};
}

// The slot that holds the string of the key, or the free slot where it belongs.
std::uint32_t OvLZWEncoder::SlotOf(std::uint32_t key) const
{
    // Fibonacci hashing spreads the keys of one prefix over the whole table.
    std::uint32_t slot = (key * 2654435761u) >> (32 - kHashBits);
    while (slots[slot] != 0 && (slots[slot] >> kCodeBits) != key) slot = (slot + 1) & (kHashSlots - 1);
    return slot;
}

void OvLZWEncoder::Store(std::uint32_t slot, std::uint32_t key, std::uint16_t code)
{
    slots[slot] = key << kCodeBits | code;
    ++hashedStrings;
}

void OvLZWEncoder::Insert(std::uint32_t prefixCode, std::uint32_t hint)
{
    const std::uint32_t key = Key(prefixCode, static_cast<std::uint8_t>(hint));
    Store(SlotOf(key), key, static_cast<std::uint16_t>(hint >> 16));
}

// The string prefix + value is new: it takes the next code, the known part goes out, and the
// value starts the next string. slot is where the string goes when the prefix's strings are hashed.
void OvLZWEncoder::AddString(std::uint8_t value, std::uint32_t slot)
{
    Hints& known = hints[prefix];
    std::uint32_t hint = Hint(nextCode, value);
    if ((known.recent & kHashed) != 0) {
        Store(slot, Key(prefix, value), nextCode);
        hint |= kHashed;
    } else if (known.earlier != kNoString) {
        // A third string of this prefix: from now on the hash holds them all.
        Insert(prefix, known.recent);
        Insert(prefix, known.earlier);
        Insert(prefix, hint);
        hint |= kHashed;
    }
    known = Hints{hint, known.recent};
    hints[nextCode++] = Hints{kNoString, kNoString};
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

// The string being matched is kept in a local while known strings are followed; it goes back to
// the member around every new string.
void OvLZWEncoder::EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                              std::size_t rowStep)
{
    std::int32_t current = prefix;
    Hints* const hintsOf = hints.get();
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const std::uint8_t* row = rowStart + r * rowStep;
        CheckRow(row, width);
        std::uint32_t x = 0;
        if (current < 0 && width > 0) current = row[x++];
        for (; x < width; ++x) {
            const std::uint8_t value = row[x];
            Hints& known = hintsOf[current];
            if ((known.recent & kHintMatch) == value) {
                current = static_cast<std::int32_t>(known.recent >> 16);
                continue;
            }
            if ((known.earlier & kHintMatch) == value) {
                current = static_cast<std::int32_t>(known.earlier >> 16);
                Remember(known, known.earlier);
                continue;
            }
            std::uint32_t slot = 0;
            if ((known.recent & kHashed) != 0) {
                slot = SlotOf(Key(static_cast<std::uint32_t>(current), value));
                if (const std::uint32_t held = slots[slot]; held != 0) {
                    current = static_cast<std::int32_t>(held & kCodeMask);
                    Remember(known, Hint(held & kCodeMask, value));
                    continue;
                }
            }
            prefix = static_cast<std::int16_t>(current);
            AddString(value, slot);
            current = prefix;
        }
    }
    prefix = static_cast<std::int16_t>(current);
}

// A width increase decided after a code takes effect one code later: the decoder only learns
// of the entry that filled the width when it reads the following code.
void OvLZWEncoder::EmitCode(std::uint16_t code)
{
    // Kept in locals: the byte stores would otherwise make the compiler reload the members.
    std::uint64_t bits = bitBuffer | std::uint64_t{code} << bitCount;
    std::uint32_t count = bitCount + emitWidth;
    std::size_t length = dataLength;
    for (; count >= 8; count -= 8, bits >>= 8) data[length++] = static_cast<std::uint8_t>(bits);
    bitBuffer = bits;
    bitCount = count;
    dataLength = length;
    emitWidth = codeWidth;
    if (dataLength >= kQueuedBlocks * kSubBlock) WriteData(false);
}

// Lays the collected data out as sub-blocks and writes them in one piece: the complete ones, or
// at the end all of it and the terminator.
void OvLZWEncoder::WriteData(bool last)
{
    std::size_t taken = 0;
    std::size_t queued = 0;
    while (dataLength - taken >= kSubBlock || (last && taken < dataLength)) {
        const std::size_t size = std::min(kSubBlock, dataLength - taken);
        queue[queued++] = static_cast<std::uint8_t>(size);
        std::memcpy(queue + queued, data + taken, size);
        queued += size;
        taken += size;
    }
    if (last) queue[queued++] = 0;
    file->Write(queue, static_cast<std::uint32_t>(queued));
    std::memmove(data, data + taken, dataLength - taken);
    dataLength -= taken;
}

void OvLZWEncoder::Finish()
{
    slots.reset();
    hints.reset();
    if (prefix >= 0) EmitCode(static_cast<std::uint16_t>(prefix));
    prefix = -1;
    EmitCode(endCode);
    // The end code's last bits fill a byte of their own.
    if (bitCount > 0) data[dataLength++] = static_cast<std::uint8_t>(bitBuffer);
    bitBuffer = 0;
    bitCount = 0;
    WriteData(true);
}
