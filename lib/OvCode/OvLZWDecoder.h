// OvLZWDecoder: turns the LZW data of one GIF frame into 8-bit pixel indices, reading sub-blocks
// straight from the open file and writing straight into pixel rows.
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
        std::uint16_t prefix;
        std::uint8_t suffix;
        std::uint16_t length;
        std::uint32_t copyEpoch;
        const std::uint8_t* where;
    };

    std::uint16_t ReadCode();
    bool FillBlock();
    void ResetCodeWidth();
    void GrowCodeWidth();
    void Push(std::uint16_t value);
    void StartString(std::uint16_t code);
    void PushString(std::uint16_t code);
    std::uint16_t KnownLength(std::uint16_t code) const;
    void WriteString(std::uint8_t* target, std::uint16_t code, std::uint16_t length);
    void CopyString(std::uint8_t* target, std::uint16_t code, std::uint16_t length);
    void AddEntry(std::uint16_t root);

    OvFile* file = nullptr;

    std::uint8_t blockLength = 0;
    std::uint8_t blockPos = 0;
    std::uint8_t block[255] = {};

    std::uint32_t bitBuffer = 0;
    std::uint8_t bitPos = 0;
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
    std::uint16_t firstChar = 0;

    // Where the previous code's string starts and the end of its row, while it lies in this call's rows.
    const std::uint8_t* previousStart = nullptr;
    const std::uint8_t* previousRowEnd = nullptr;
    std::uint32_t epoch = 0;

    std::unique_ptr<Entry[]> table;
    // Pixels are bytes, so only the low byte of a pushed value is ever written out.
    std::unique_ptr<std::uint8_t[]> stack;
    std::uint16_t stackDepth = 0;
};
