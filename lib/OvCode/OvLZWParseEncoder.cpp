#include "OvCode/OvLZWParseEncoder.h"

#include <algorithm>
#include <bit>
#include <new>
#include <optional>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"

namespace {

constexpr std::uint8_t kMaxCodeWidth = 12;
// GIF decoders need a minimum code size of at least 2; above 11 codes would not fit in 12 bits.
constexpr std::uint8_t kMinCodeSize = 2;
constexpr std::uint8_t kMaxCodeSize = 11;
// Codes 0 to 4095; a table whose next code would be 4096 is full.
constexpr std::uint32_t kCodeCount = 4096;
constexpr std::size_t kSubBlock = 255;
// A full table is weighed against a fresh one over at least this many pixels, so that the choice
// does not swing on a few strings.
constexpr std::uint32_t kMinStretch = 1024;
// A shorter string than the longest is tried only down to this many pixels less: the ones further
// down rarely win and would cost a look-ahead each.
constexpr std::uint32_t kShorterCuts = 8;

// The strings the decoder knows, in the encoder's terms: after each string the encoder writes, the
// decoder will define that string followed by the next pixel (once it reads the next code), so the
// encoder defines it at once, with the code the decoder will give it.
class StringTable {
public:
    StringTable(std::uint8_t codeSize, std::size_t pixelCount)
        : valueBits(codeSize),
          firstFree(static_cast<std::uint16_t>((1u << codeSize) + 2)),
          // Each string written after the first defines one code: a frame of few pixels needs few.
          codeRows(static_cast<std::uint32_t>(std::min<std::size_t>(kCodeCount, firstFree + pixelCount))),
          nextCode(firstFree)
    {
        try {
            children.assign(std::size_t{codeRows} << valueBits, 0);  // 0: no such string (no code 0 follows a prefix)
            lengths.assign(codeRows, 1);
            firstValues.resize(codeRows);
            for (std::uint32_t value = 0; value < (1u << valueBits); ++value) firstValues[value] = static_cast<std::uint8_t>(value);
            longestFrom.assign(std::size_t{1} << valueBits, 1);
            defined.reserve(codeRows);
        } catch (const std::bad_alloc&) {
            throw OV_ERROR(errOutOfMemory);
        }
    }

    // The table as a clear code leaves it: the literals alone.
    void Clear()
    {
        for (const std::uint32_t slot : defined) children[slot] = 0;
        defined.clear();
        nextCode = firstFree;
        longest = 1;
        std::fill(longestFrom.begin(), longestFrom.end(), 1u);
    }

    bool Full() const { return nextCode == kCodeCount; }

    // The string of code followed by value, or 0 when the table has none.
    std::uint16_t Child(std::uint16_t code, std::uint8_t value) const
    {
        return children[std::size_t{code} << valueBits | value];
    }

    // The length of the table's longest string, and of its longest string that starts with value.
    std::uint32_t Longest() const { return longest; }
    std::uint32_t LongestFrom(std::uint8_t value) const { return longestFrom[value]; }

    // The width the decoder reads the next code with: it defines one code less than the encoder
    // (none for the first string after a clear), and widens once its next code reaches 2^width.
    std::uint8_t CodeWidth() const
    {
        const std::uint32_t decoderNext = std::max<std::uint32_t>(firstFree, nextCode - 1u);
        const auto width = static_cast<std::uint8_t>(std::max<int>(valueBits + 1, std::bit_width(decoderNext)));
        return std::min(width, kMaxCodeWidth);
    }

    // Defines the string of code followed by value, as the decoder will. A string the table has
    // already gets a second code, which the decoder spends too; the first one is kept.
    void Define(std::uint16_t code, std::uint8_t value)
    {
        if (Full()) return;
        const std::size_t slot = std::size_t{code} << valueBits | value;
        if (children[slot] == 0) {
            children[slot] = nextCode;
            lengths[nextCode] = lengths[code] + 1;
            firstValues[nextCode] = firstValues[code];
            longest = std::max(longest, lengths[nextCode]);
            longestFrom[firstValues[code]] = std::max(longestFrom[firstValues[code]], lengths[nextCode]);
            defined.push_back(static_cast<std::uint32_t>(slot));
        }
        ++nextCode;
    }

private:
    std::uint8_t valueBits;
    std::uint16_t firstFree;
    std::uint32_t codeRows;
    std::uint16_t nextCode;
    std::uint32_t longest = 1;
    // children[code << valueBits | value]: the code of that string.
    std::vector<std::uint16_t> children;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint8_t> firstValues;
    std::vector<std::uint32_t> longestFrom;
    // The slots of children set since the last clear.
    std::vector<std::uint32_t> defined;
};

// Codes packed least significant bit first.
class CodePacker {
public:
    void Put(std::uint16_t code, std::uint8_t width)
    {
        buffer |= std::uint32_t{code} << count;
        count += width;
        for (; count >= 8; count -= 8, buffer >>= 8) bytes.push_back(static_cast<std::uint8_t>(buffer));
    }

    // The data laid out as sub-blocks, the last bits in a byte of their own, and the terminator.
    std::vector<std::uint8_t> SubBlocks()
    {
        if (count > 0) bytes.push_back(static_cast<std::uint8_t>(buffer));
        buffer = 0;
        count = 0;
        std::vector<std::uint8_t> blocks;
        blocks.reserve(bytes.size() + bytes.size() / kSubBlock + 2);
        for (std::size_t at = 0; at < bytes.size(); at += kSubBlock) {
            const std::size_t size = std::min(kSubBlock, bytes.size() - at);
            blocks.push_back(static_cast<std::uint8_t>(size));
            blocks.insert(blocks.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        blocks.push_back(0);
        return blocks;
    }

private:
    std::vector<std::uint8_t> bytes;
    std::uint32_t buffer = 0;
    std::uint32_t count = 0;
};

// One string chosen: how many pixels it covers and its code.
struct Cut {
    std::uint32_t length;
    std::uint16_t code;
};

// The cutting of the pixels into strings of a table.
class Cutter {
public:
    explicit Cutter(const std::vector<std::uint8_t>& pixels) : pixels(pixels), path(kCodeCount + 1) {}

    std::uint32_t End() const { return static_cast<std::uint32_t>(pixels.size()); }

    // Cuts strings from at on until stop is reached (or, with stopWhenFull, until the table is
    // full), defining the table's strings on the way; each code goes to emit with its width.
    // Returns where the next string starts.
    template <class Emit>
    std::uint32_t Run(StringTable& table, std::uint32_t at, std::uint32_t stop, bool stopWhenFull, Emit&& emit)
    {
        while (at < stop) {
            const Cut cut = Choose(table, at);
            emit(cut.code, table.CodeWidth());
            at += cut.length;
            if (at < End()) table.Define(cut.code, pixels[at]);
            if (stopWhenFull && table.Full()) break;
        }
        return at;
    }


private:
    // While the table grows, the longest string at `at`: a shorter one would define a string the
    // table has already instead of a new one, which costs more than it gains on most frames. Once
    // the table is full, the longest unless a shorter one lets the next string reach further (of
    // equal reaches the longest): with a table that no longer changes and holds every prefix of its
    // strings, this takes as few codes as any cutting.
    Cut Choose(const StringTable& table, std::uint32_t at)
    {
        const std::uint32_t longest = Follow(table, at);
        if (!table.Full()) return Cut{longest, path[longest]};
        std::uint32_t best = longest;
        // The reach a shorter string must beat.
        std::uint32_t bar = longest + MatchLength(table, at + longest);
        // No string from at + length on is longer than Longest().
        for (std::uint32_t length = longest - 1; length > 0 && length + kShorterCuts >= longest && length + table.Longest() > bar;
             --length) {
            if (length + table.LongestFrom(pixels[at + length]) <= bar) continue;
            const std::uint32_t reach = length + MatchLength(table, at + length);
            if (reach > bar) {
                best = length;
                bar = reach;
            }
        }
        return Cut{best, path[best]};
    }

    // The length of the longest string at `at`; path[l] is the code of its first l pixels.
    std::uint32_t Follow(const StringTable& table, std::uint32_t at)
    {
        std::uint16_t code = pixels[at];
        std::uint32_t length = 1;
        path[1] = code;
        for (std::uint16_t next; at + length < End() && (next = table.Child(code, pixels[at + length])) != 0;) {
            code = next;
            path[++length] = code;
        }
        return length;
    }

    std::uint32_t MatchLength(const StringTable& table, std::uint32_t at) const
    {
        if (at >= End()) return 0;
        std::uint16_t code = pixels[at];
        std::uint32_t length = 1;
        for (std::uint16_t next; at + length < End() && (next = table.Child(code, pixels[at + length])) != 0; ++length) code = next;
        return length;
    }

    const std::vector<std::uint8_t>& pixels;
    std::vector<std::uint16_t> path;
};

// The whole encoding of a frame's pixels: strings cut until the table is full, then stretches on
// with the full table for as long as they beat a fresh table.
class ParseEncoding {
public:
    ParseEncoding(const std::vector<std::uint8_t>& pixels, std::uint8_t codeSize)
        : cutter(pixels), codeSize(codeSize), clearCode(static_cast<std::uint16_t>(1u << codeSize)), table(codeSize, pixels.size())
    {
    }

    std::vector<std::uint8_t> Encode()
    {
        const auto put = [this](std::uint16_t code, std::uint8_t width) { packer.Put(code, width); };
        put(clearCode, table.CodeWidth());
        std::uint32_t at = 0;
        while (at < cutter.End()) {
            const std::uint32_t fillStart = at;
            at = cutter.Run(table, at, cutter.End(), true, put);
            if (at == cutter.End()) break;
            at = ContinueFull(at, std::max(at - fillStart, kMinStretch));
            if (at == cutter.End()) break;
            put(clearCode, table.CodeWidth());
            table.Clear();
        }
        put(static_cast<std::uint16_t>(clearCode + 1), table.CodeWidth());
        return packer.SubBlocks();
    }

private:
    // Writes stretches of stretch pixels with the full table while they take fewer bits per pixel
    // than after a clear code; returns where the table is to be cleared, or the end.
    std::uint32_t ContinueFull(std::uint32_t at, std::uint32_t stretch)
    {
        while (at < cutter.End()) {
            const std::uint32_t stop = std::min(cutter.End(), at + stretch);
            // The full table defines nothing more, so cutting with it leaves it as it is: its codes
            // are kept, to be written if they beat a fresh table.
            fullCodes.clear();
            const std::uint32_t fullEnd =
                cutter.Run(table, at, stop, false, [this](std::uint16_t code, std::uint8_t) { fullCodes.push_back(code); });
            if (FreshIsShorter(at, fullEnd, std::uint64_t{kMaxCodeWidth} * fullCodes.size())) return at;
            for (const std::uint16_t code : fullCodes) packer.Put(code, kMaxCodeWidth);
            at = fullEnd;
        }
        return at;
    }

    // Whether the pixels from at to about fullEnd take fewer bits per pixel after a clear code than
    // the fullBits of the full table.
    bool FreshIsShorter(std::uint32_t at, std::uint32_t fullEnd, std::uint64_t fullBits)
    {
        if (!fresh) fresh.emplace(codeSize, cutter.End());
        fresh->Clear();
        std::uint64_t freshBits = kMaxCodeWidth;  // the clear code
        const std::uint32_t freshEnd =
            cutter.Run(*fresh, at, fullEnd, false, [&freshBits](std::uint16_t, std::uint8_t width) { freshBits += width; });
        return freshBits * (fullEnd - at) < fullBits * (freshEnd - at);
    }

    Cutter cutter;
    std::uint8_t codeSize;
    std::uint16_t clearCode;
    StringTable table;
    std::optional<StringTable> fresh;
    std::vector<std::uint16_t> fullCodes;
    CodePacker packer;
};

}  // namespace

void OvLZWParseEncoder::Start(OvFile& target, std::uint8_t codeSize)
{
    if (codeSize > kMaxCodeSize) throw OV_ERROR(errBadValue);
    file = &target;
    minimumCodeSize = std::max(codeSize, kMinCodeSize);
    pixels.clear();
    file->WriteByte(minimumCodeSize);
}

// A value at or above the clear code would be read back as a control code: the stream would be
// corrupt, so rows holding one are refused instead of written.
void OvLZWParseEncoder::EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                                   std::size_t rowStep)
{
    const std::uint32_t clearCode = 1u << minimumCodeSize;
    for (std::uint32_t row = 0; row < rowCount; ++row) {
        const std::uint8_t* const from = rowStart + row * rowStep;
        if (clearCode <= 0xFF && std::any_of(from, from + width, [clearCode](std::uint8_t v) { return v >= clearCode; }))
            throw OV_ERROR(errBadValue);
        try {
            pixels.insert(pixels.end(), from, from + width);
        } catch (const std::bad_alloc&) {
            throw OV_ERROR(errOutOfMemory);
        }
    }
}

void OvLZWParseEncoder::Finish()
{
    const std::vector<std::uint8_t> blocks = ParseEncoding(pixels, minimumCodeSize).Encode();
    pixels.clear();
    pixels.shrink_to_fit();
    file->Write(blocks.data(), static_cast<std::uint32_t>(blocks.size()));
}
