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
    // A string whose prefix is a literal is found in a direct table of (literal, value) pairs:
    // most strings of many-coloured frames end a few values after their first one, and their first
    // step would otherwise miss the hints below. Only the pairs set since the last clear code are
    // emptied by the next one.
    //
    // Every longer code remembers the last two strings found or added with it as prefix (its
    // hints): runs of pixels mostly follow the same ways through the table again. A code's strings
    // go into an open-addressing hash of (prefix code, value) keys only once it has a third one;
    // until then the hints alone know them. The hash is a quarter full at most; a clear code
    // empties it when it holds anything.
    //
    // The strings made of one value only (v, vv, vvv, ...) always form an unbroken chain in the
    // table; the codes of each chain are kept in order, so a run of pixels is counted and its
    // string found in one step instead of pixel by pixel.
    static constexpr std::uint32_t kHashBits = 14;
    static constexpr std::uint32_t kHashSlots = 1u << kHashBits;
    // Data bytes are collected and written this many complete sub-blocks at a time.
    static constexpr std::size_t kQueuedBlocks = 16;
    static constexpr std::size_t kSubBlock = 255;
    static constexpr std::size_t kByteValues = 256;
    // The chains start in one code each and gain fewer than 4096 codes in all before the table
    // is emptied. A chain's room doubles each time it moves, so the rooms it moved to add up to
    // less than four times the codes it gained.
    static constexpr std::size_t kRunCodes = kByteValues + 4 * 4096;

    // A string found with some prefix: its code and the value that leads to it (with flags). The
    // code has a field of its own so that the walk loads the next code directly, without a shift
    // between that load and the next one.
    struct Hint {
        std::uint16_t code;
        std::uint16_t match;
    };

    // The codes of one value's chain lie in runCodes[start, start + length), with room for
    // room codes there.
    struct RunChain {
        std::uint16_t start;
        std::uint16_t length;
        std::uint16_t room;
    };

    // The next pixel of one EncodeRows call: pixel x of row, which has rowsLeft - 1 rows after it.
    struct Cursor {
        const std::uint8_t* row;
        std::uint32_t x;
        std::uint32_t rowsLeft;
        std::uint32_t width;
        std::size_t rowStep;
    };

    void ResetTable();
    void CheckRow(const std::uint8_t* row, std::uint32_t width) const;
    bool NextRow(Cursor& at) const;
    static std::uint32_t RunInRow(std::uint8_t value, std::uint32_t limit, const Cursor& at);
    std::uint16_t SkipRun(std::uint8_t value, Cursor& at) const;
    std::uint32_t RunOverRows(std::uint8_t value, std::uint32_t limit, Cursor& at) const;
    void Remember(std::uint32_t prefixCode, Hint hint);
    std::uint32_t SlotOf(std::uint32_t key) const;
    void Insert(std::uint32_t prefixCode, Hint hint);
    std::uint32_t FollowLonger(const std::uint8_t* row, std::uint32_t x, std::uint32_t width, std::uint32_t& current);
    std::uint32_t FollowKnown(const std::uint8_t* row, std::uint32_t x, std::uint32_t width, std::int32_t& current);
    void AddLonger(std::uint8_t value);
    Hint Hash(Hint hint);
    void ExtendRun(std::uint8_t value);
    void AddString(std::uint8_t value);
    void EmitCode(std::uint16_t code);
    void WriteData(bool last);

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
    // A pair's index is literal << pairShift | value.
    std::uint8_t pairShift = 0;

    std::uint32_t bitBuffer = 0;
    std::uint32_t bitCount = 0;

    // Data bytes not yet written, without their sub-block sizes; a code adds at most two bytes
    // beyond the queued blocks before they are written.
    std::uint8_t data[kQueuedBlocks * kSubBlock + 2] = {};
    std::size_t dataLength = 0;
    // The data laid out as sub-blocks for one write, the last one and the terminator included.
    std::uint8_t queue[(kQueuedBlocks + 1) * (kSubBlock + 1) + 1] = {};

    std::unique_ptr<std::uint16_t[]> pairs;     // the string code of each pair; 0 is no string
    std::unique_ptr<std::uint16_t[]> pairsSet;  // the indices of the pairs set since the last clear
    std::uint32_t pairsSetCount = 0;
    std::unique_ptr<std::uint32_t[]> slots;  // key << 12 | string code; 0 is a free slot
    std::uint32_t hashedStrings = 0;
    // Each code's recent hint apart from its earlier one: the walk mostly needs only the recent
    // ones, and alone they stay in the first level cache beside the other tables.
    std::unique_ptr<Hint[]> recentHints;
    std::unique_ptr<Hint[]> earlierHints;
    // For each code, the value its string is made of alone, or none when it holds several.
    std::unique_ptr<std::uint16_t[]> oneValueOf;
    // The codes of v, vv, vvv, ... for each value v, in runCodes from start on.
    RunChain runs[kByteValues] = {};
    std::unique_ptr<std::uint16_t[]> runCodes;
    std::uint32_t runCodesUsed = 0;
};
