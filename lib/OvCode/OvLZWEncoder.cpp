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
// Generations live in the bits of a tag above the pair. The tags are wiped once every 255 clear codes
// (over a million codes), a negligible cost that keeps the wrap within reach of a test.
constexpr std::uint32_t kGenerationLimit = 1u << 8;
constexpr std::uint16_t kMaxSubBlock = 255;

}  // namespace

void OvLZWEncoder::Start(OvFile& target, std::uint8_t codeSize)
{
    file = &target;
    if (codeSize > kMaxCodeSize) throw OV_ERROR(errBadValue);
    const std::uint8_t m = std::max(codeSize, kMinCodeSize);
    try {
        tags = std::make_unique<std::uint32_t[]>(kHashSlots);  // zeroed: generation 0 is never current
        codes = std::make_unique<std::uint16_t[]>(kHashSlots);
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
    generation = 0;
    ResetTable();
    bitBuffer = 0;
    bitCount = 0;
    blockLength = 0;
    queueLength = 0;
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
    if (++generation == kGenerationLimit) {
        std::fill_n(tags.get(), kHashSlots, 0u);
        generation = 1;
    }
}

// The slot that holds the pair in the current table, or the free slot where it belongs.
std::uint32_t OvLZWEncoder::SlotOf(std::uint32_t pair, std::uint32_t tag, std::uint32_t generationBits) const
{
    constexpr std::uint32_t kGenerationMask = ~((1u << kPairBits) - 1u);
    // Fibonacci hashing spreads the pairs of one prefix over the whole table.
    std::uint32_t slot = (pair * 2654435761u) >> (32 - kHashBits);
    for (;;) {
        const std::uint32_t held = tags[slot];
        if (held == tag || (held & kGenerationMask) != generationBits) return slot;
        slot = (slot + 1) & (kHashSlots - 1);
    }
}

// The string prefix + value is new: it takes the next code, the known part goes out, and the
// value starts the next string.
void OvLZWEncoder::AddString(std::uint32_t slot, std::uint32_t tag, std::uint8_t value)
{
    tags[slot] = tag;
    codes[slot] = nextCode++;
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

// The string being matched and the table's generation are kept in locals while known strings are
// followed; they go back to the members around every new string.
void OvLZWEncoder::EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                              std::size_t rowStep)
{
    std::int32_t current = prefix;
    std::uint32_t generationBits = generation << kPairBits;
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const std::uint8_t* row = rowStart + r * rowStep;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t value = row[x];
            // A value at or above the clear code would be read back as a control code: the stream
            // would be corrupt, so it is refused instead of written.
            if (value >= clearCode) {
                prefix = static_cast<std::int16_t>(current);
                throw OV_ERROR(errBadValue);
            }
            if (current < 0) {
                current = value;
                continue;
            }
            const std::uint32_t pair = (static_cast<std::uint32_t>(current) << 8) | value;
            const std::uint32_t tag = generationBits | pair;
            const std::uint32_t slot = SlotOf(pair, tag, generationBits);
            if (tags[slot] == tag) {
                current = codes[slot];
                continue;
            }
            prefix = static_cast<std::int16_t>(current);
            AddString(slot, tag, value);
            current = prefix;
            generationBits = generation << kPairBits;
        }
    }
    prefix = static_cast<std::int16_t>(current);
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
        QueueBytes(block, sizeof block);
        blockLength = 0;
    }
}

void OvLZWEncoder::QueueBytes(const std::uint8_t* bytes, std::size_t count)
{
    std::copy_n(bytes, count, queue + queueLength);
    queueLength += count;
    if (queueLength + sizeof block > sizeof queue) WriteQueue();
}

void OvLZWEncoder::WriteQueue()
{
    file->Write(queue, static_cast<std::uint32_t>(queueLength));
    queueLength = 0;
}

void OvLZWEncoder::Finish()
{
    tags.reset();
    codes.reset();
    if (prefix >= 0) EmitCode(static_cast<std::uint16_t>(prefix));
    prefix = -1;
    EmitCode(endCode);
    if (blockLength > 0) {
        block[0] = static_cast<std::uint8_t>(blockLength);
        QueueBytes(block, blockLength + 1u);
        blockLength = 0;
    }
    const std::uint8_t terminator = 0;
    QueueBytes(&terminator, 1);
    WriteQueue();
}
