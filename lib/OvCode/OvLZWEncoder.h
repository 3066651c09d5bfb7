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
    static constexpr std::uint16_t kTableSlots = 8192;

    // Writes the minimum code size byte (1 is raised to 2) and the leading clear code.
    void Start(OvFile& file, std::uint8_t codeSize);
    // Compresses rowCount rows of width pixels, the first at rowStart, each next one rowStep bytes on.
    void EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount, std::size_t rowStep);
    // Frees the table, writes the last string, the end code, the last sub-block and the terminator.
    void Finish();

private:
    // A first-child, next-sibling tree: slot p (below 4096) holds the first extension of the
    // string whose code is p; further extensions are chained from slot 4096 upward.
    struct Slot {
        std::int16_t code;
        std::int16_t next;
        std::uint8_t value;
    };

    void ResetTable();
    bool LookUpOrAdd(std::uint16_t prefixCode, std::uint8_t value, std::uint16_t& code);
    void StoreSlot(std::uint16_t slot, std::uint8_t value);
    void EncodePixel(std::uint8_t value);
    void EmitCode(std::uint16_t code);
    void EmitByte(std::uint8_t value);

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

    std::unique_ptr<Slot[]> table;
    std::uint16_t overflowNext = 0;
};
