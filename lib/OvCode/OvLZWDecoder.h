// OvLZWDecoder: turns the LZW data of one GIF frame into 8-bit pixel indices, reading sub-blocks
// straight from the open file (or from memory) and writing straight into pixel rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class OvFile;

// The whole decoding state survives between DecodeRows calls, so an interlace pass may end in the
// middle of a string and the next pass carries on with the pending pixels.
class OvLZWDecoder {
public:
    static constexpr std::uint16_t kTableSize = 4097;
    static constexpr std::uint16_t kStackCapacity = 8194;
    static constexpr std::uint8_t kMaxCodeSize = 11;

    // Reads the minimum code size byte and allocates the tables (errOutOfMemory when it cannot);
    // a code size above 11 would name codes beyond the table and is refused as errBadData.
    void Start(OvFile& file);
    // The same for image data held in memory: size bytes from data, the minimum code size byte
    // first. Reading beyond them fails with errEndOfFile, as reading beyond a file's end does.
    void Start(const std::uint8_t* data, std::size_t size);
    // Fills rowCount rows of width pixels, the first at rowStart, each next one rowStep bytes on.
    void DecodeRows(std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount, std::size_t rowStep);
    // Frees the tables; safe to call more than once.
    void Finish();

private:
    // length is the length of the entry's string when its prefix chain runs strictly downward to
    // a literal value (the shape every well-formed stream gives), and 0 otherwise.
    // where points at an earlier copy of the string in the rows of the current DecodeRows call
    // (written in the call whose number is copyEpoch; other numbers mean no copy is known).
    struct Entry {
        const std::uint8_t* where;
        std::uint32_t copyEpoch;
        std::uint16_t prefix;
        std::uint16_t length;
        std::uint8_t suffix;
    };

    // The rows of the current DecodeRows call: the next value goes to at, the current row ends at
    // end. Rows that follow each other without a gap count as one long row.
    struct Rows {
        std::uint8_t* first = nullptr;
        std::size_t step = 0;
        std::size_t width = 0;
        std::uint32_t count = 0;
        std::uint32_t index = 0;
        std::uint8_t* at = nullptr;
        std::uint8_t* end = nullptr;
    };

    std::uint16_t ReadCode();
    bool FillBits();
    bool FillBlock();
    void Begin(std::uint8_t codeSize);
    std::uint8_t ReadSourceByte();
    std::uint32_t ReadSource(std::uint8_t* buffer, std::uint8_t count);
    void ResetCodeWidth();
    void GrowCodeWidth();
    std::uint16_t SkipClears();
    void DecodeCode(std::uint16_t code);
    void Push(std::uint8_t value);
    void StartString(std::uint16_t code);
    void PushString(std::uint16_t code);
    std::uint16_t KnownLength(std::uint16_t code) const;
    std::uint16_t KnownStringLength(std::uint16_t code) const;
    void PutKnownString(std::uint16_t code, std::uint16_t length);
    void WriteKnownString(std::uint8_t* target, std::uint16_t code, std::uint16_t length) const;
    void AddEntry(std::uint8_t root);
    bool FlushPending();
    bool NextRow();

    OvFile* file = nullptr;                  // the source, or null when it is memory:
    const std::uint8_t* memoryAt = nullptr;  // the next byte in memory
    const std::uint8_t* memoryEnd = nullptr;

    std::uint8_t blockLength = 0;
    std::uint8_t blockPos = 0;
    std::uint8_t block[255] = {};

    // Bits taken from the sub-blocks but not yet consumed, lowest first.
    std::uint64_t bitBuffer = 0;
    std::uint8_t bitCount = 0;

    std::uint8_t codeWidth = 0;
    std::uint8_t initialWidth = 0;
    std::uint16_t clearCode = 0;
    std::uint16_t endCode = 0;
    std::uint16_t firstFree = 0;
    std::uint16_t nextCode = 0;
    std::uint16_t codeLimit = 0;
    std::uint32_t codeMask = 0;

    std::uint16_t lastCode = 0;
    std::uint16_t oldCode = 0;
    std::uint16_t inCode = 0;
    // Pixels are bytes, so only the low byte of a string's first value is ever needed.
    std::uint8_t firstChar = 0;

    Rows rows;
    // Where the previous code's string starts and the end of its row, while it lies in this call's rows.
    const std::uint8_t* previousStart = nullptr;
    const std::uint8_t* previousRowEnd = nullptr;
    std::uint32_t epoch = 0;

    std::unique_ptr<Entry[]> table;
    // A string that does not fit the rows waits at the end of the stack, first value first, from
    // stackTop on. It is built from its last value backwards.
    std::unique_ptr<std::uint8_t[]> stack;
    std::uint16_t stackTop = kStackCapacity;
};
