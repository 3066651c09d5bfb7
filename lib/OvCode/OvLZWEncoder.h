// OvLZWEncoder: compresses the pixel indices of one GIF frame into LZW sub-blocks of an open file,
// with one fixed policy: code widths grow up to 12 bits and a clear code follows as soon as code
// 4095 has been assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class OvFile;

// Strings run on from one EncodeRows call into the next, so the interlace passes of a frame form
// one continuous stream.
class OvLZWEncoder {
public:

    // Writes the minimum code size byte (1 is raised to 2) and the leading clear code.
    void Start(OvFile& file, std::uint8_t codeSize);
    // Compresses rowCount rows of width pixels, the first at rowStart, each next one rowStep bytes on.
    void EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount, std::size_t rowStep);
    // Frees the table, writes the last string, the end code, the last sub-block and the terminator.
    void Finish();

private:
    // The strings are found through an open-addressing hash of (prefix code, value) pairs, a quarter
    // full at most. A slot belongs to the table only when its tag carries the current generation, so
    // a clear code empties the table by starting a new generation.
    static constexpr std::uint32_t kHashBits = 14;
    static constexpr std::uint32_t kHashSlots = 1u << kHashBits;
    static constexpr std::uint32_t kPairBits = 20;  // 12-bit prefix code and 8-bit value
    // Complete sub-blocks are collected and written this many at a time.
    static constexpr std::size_t kQueuedBlocks = 16;

    void ResetTable();
    std::uint32_t SlotOf(std::uint32_t pair, std::uint32_t tag, std::uint32_t generationBits) const;
    void AddString(std::uint32_t slot, std::uint32_t tag, std::uint8_t value);
    void EmitCode(std::uint16_t code);
    void EmitByte(std::uint8_t value);
    void QueueBytes(const std::uint8_t* bytes, std::size_t count);
    void WriteQueue();

    OvFile* file = nullptr;

    std::uint16_t nextCode = 0;
    std::uint16_t clearCode = 0;
    std::uint16_t endCode = 0;
    std::uint16_t firstFree = 0;
    std::uint16_t codeLimit = 0;
    std::int16_t prefix = -1;
    std::uint8_t codeWidth = 0;
    std::uint8_t initialWidth = 0;
    std::uint8_t emitWidth = 0;

    std::uint32_t bitBuffer = 0;
    std::uint16_t bitCount = 0;

    std::uint8_t block[256] = {};
    std::uint16_t blockLength = 0;

    std::uint8_t queue[kQueuedBlocks * 256] = {};
    std::size_t queueLength = 0;

    std::unique_ptr<std::uint32_t[]> tags;    // generation << kPairBits | prefix << 8 | value
    std::unique_ptr<std::uint16_t[]> codes;
    std::uint32_t generation = 0;
};
