#include "OvCode/OvLZWEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"
#include "OvCode/OvValueRun.h"

namespace {

constexpr std::uint8_t kMaxCodeWidth = 12;
// GIF decoders need a minimum code size of at least 2; above 11 codes would not fit in 12 bits.
constexpr std::uint8_t kMinCodeSize = 2;
constexpr std::uint8_t kMaxCodeSize = 11;
constexpr std::uint8_t kValueBits = 8;
// Codes that can be a prefix: every code below the largest, 4095.
constexpr std::uint32_t kPrefixCodes = 4096;
// A hash slot keeps the string's code in its low bits, below the key (prefix code << 8 | value).
constexpr std::uint32_t kCodeBits = 12;
constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;

// The match of a string not yet known; no byte value matches it.
constexpr std::uint16_t kNoString = 0x100;
// In a code's recent match: all strings of the code are in the hash.
constexpr std::uint16_t kHashed = 0x200;
// The bits of a match that a matching value equals.
constexpr std::uint16_t kHintMatch = 0x1FF;
// The one value of a string made of several different ones: no byte value.
constexpr std::uint16_t kMixedValues = 0x100;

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
    // Pixels are bytes: with more literals than byte values only the first 256 start strings.
    pairShift = std::min(m, kValueBits);
    try {
        pairs = std::make_unique<std::uint16_t[]>(std::size_t{1} << (2 * pairShift));  // zeroed: no pairs
        pairsSet = std::make_unique_for_overwrite<std::uint16_t[]>(kPrefixCodes);
        slots = std::make_unique<std::uint32_t[]>(kHashSlots);  // zeroed: every slot free
        // A code's hints are set when it is assigned.
        recentHints = std::make_unique_for_overwrite<Hint[]>(kPrefixCodes);
        earlierHints = std::make_unique_for_overwrite<Hint[]>(kPrefixCodes);
        oneValueOf = std::make_unique_for_overwrite<std::uint16_t[]>(kPrefixCodes);
        runCodes = std::make_unique_for_overwrite<std::uint16_t[]>(kRunCodes);
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
    // Each value's literal is the shortest string of it. Literals beyond the byte values are
    // never a prefix; the codes from the first free one on are marked again when they are
    // assigned, before they can be one.
    for (std::uint32_t value = 0; value < kByteValues; ++value) oneValueOf[value] = static_cast<std::uint16_t>(value);
    file->WriteByte(m);
    clearCode = static_cast<std::uint16_t>(1u << m);
    endCode = clearCode + 1;
    firstFree = clearCode + 2;
    initialWidth = m + 1;
    codeWidth = initialWidth;
    emitWidth = initialWidth;
    hashedStrings = 0;
    pairsSetCount = 0;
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
    for (std::uint32_t i = 0; i < pairsSetCount; ++i) pairs[pairsSet[i]] = 0;
    pairsSetCount = 0;
    if (hashedStrings > 0) {
        std::fill_n(slots.get(), kHashSlots, 0u);
        hashedStrings = 0;
    }
    // Every chain starts as its literal alone, with room for no more.
    for (std::uint32_t value = 0; value < kByteValues; ++value) {
        runCodes[value] = static_cast<std::uint16_t>(value);
        runs[value] = RunChain{static_cast<std::uint16_t>(value), 1, 1};
    }
    runCodesUsed = kByteValues;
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

// Moves on to the start of the next row, checked before any of it is read; false after the last.
bool OvLZWEncoder::NextRow(Cursor& at) const
{
    if (--at.rowsLeft == 0) return false;
    at.row += at.rowStep;
    at.x = 0;
    CheckRow(at.row, at.width);
    return true;
}

// How many of the next pixels of the cursor's row, up to limit, hold value. The row is read in
// whole words beyond limit where it has them: most runs are short, and a word costs less than the
// pixels after the last whole word one by one.
std::uint32_t OvLZWEncoder::RunInRow(std::uint8_t value, std::uint32_t limit, const Cursor& at)
{
    const std::uint32_t wholeWords = (limit + kOvValueRunWordPixels - 1) / kOvValueRunWordPixels * kOvValueRunWordPixels;
    const std::uint8_t* const from = at.row + at.x;
    const std::uint8_t* const end = OvValueRunEnd(from, from + std::min(wholeWords, at.width - at.x), value);
    return std::min(static_cast<std::uint32_t>(end - from), limit);
}

// A string that has just begun with value follows the pixels through the strings of that value
// alone, as far as the run ahead (over row ends too) and the chain of that value both reach, and
// moves the cursor past them. Returns the code of the string matched.
std::uint16_t OvLZWEncoder::SkipRun(std::uint8_t value, Cursor& at) const
{
    const RunChain chain = runs[value];
    const std::uint32_t longest = chain.length - 1u;
    std::uint32_t length = RunInRow(value, longest, at);
    at.x += length;
    if (at.x == at.width && length < longest) length += RunOverRows(value, longest - length, at);
    return runCodes[chain.start + length];
}

// A run that reached the end of its row goes on over the next rows, up to limit pixels: moves the
// cursor past them and returns how many there are. A row is entered only when the run goes on in
// it.
std::uint32_t OvLZWEncoder::RunOverRows(std::uint8_t value, std::uint32_t limit, Cursor& at) const
{
    std::uint32_t length = 0;
    while (length < limit && at.rowsLeft > 1 && at.row[at.rowStep] == value) {
        NextRow(at);
        const std::uint32_t taken = RunInRow(value, limit - length, at);
        at.x += taken;
        length += taken;
        if (at.x < at.width) break;
    }
    return length;
}

// The found string becomes the code's recent hint; the flag stays with the recent one.
void OvLZWEncoder::Remember(std::uint32_t prefixCode, Hint hint)
{
    Hint& recent = recentHints[prefixCode];
    const auto match = static_cast<std::uint16_t>((hint.match & ~kHashed) | (recent.match & kHashed));
    earlierHints[prefixCode] = recent;
    recent = Hint{hint.code, match};
}

// The slot that holds the string of the key, or the free slot where it belongs.
std::uint32_t OvLZWEncoder::SlotOf(std::uint32_t key) const
{
    // Fibonacci hashing spreads the keys of one prefix over the whole table.
    std::uint32_t slot = (key * 2654435761u) >> (32 - kHashBits);
    while (slots[slot] != 0 && (slots[slot] >> kCodeBits) != key) slot = (slot + 1) & (kHashSlots - 1);
    return slot;
}

void OvLZWEncoder::Insert(std::uint32_t prefixCode, Hint hint)
{
    const std::uint32_t key = Key(prefixCode, static_cast<std::uint8_t>(hint.match));
    slots[SlotOf(key)] = key << kCodeBits | hint.code;
    ++hashedStrings;
}

// Enters the string prefix + value, whose prefix is no literal, into the prefix's hints or the
// hash.
void OvLZWEncoder::AddLonger(std::uint8_t value)
{
    Hint& recent = recentHints[prefix];
    Hint& earlier = earlierHints[prefix];
    Hint hint{nextCode, value};
    // Most prefixes get no more than two strings: then only their hints change.
    if ((recent.match & kHashed) != 0 || earlier.match != kNoString) hint = Hash(hint);
    earlier = recent;
    recent = hint;
}

// Enters the new string of the prefix, which already has two or more, into the hash; returns
// it flagged as hashed.
OvLZWEncoder::Hint OvLZWEncoder::Hash(Hint hint)
{
    const Hint recent = recentHints[prefix];
    if ((recent.match & kHashed) == 0) {
        // A third string of this prefix: from now on the hash holds them all.
        Insert(prefix, recent);
        Insert(prefix, earlierHints[prefix]);
    }
    Insert(prefix, hint);
    return Hint{hint.code, static_cast<std::uint16_t>(hint.match | kHashed)};
}

// The new string is the longest chain of value grown by one. A full chain moves to the end of
// the used codes with twice its room, so the moved copies of all chains together stay below
// kRunCodes.
void OvLZWEncoder::ExtendRun(std::uint8_t value)
{
    RunChain& chain = runs[value];
    if (chain.length == chain.room) {
        std::copy_n(runCodes.get() + chain.start, chain.length, runCodes.get() + runCodesUsed);
        chain.start = static_cast<std::uint16_t>(runCodesUsed);
        chain.room = static_cast<std::uint16_t>(chain.room * 2);
        runCodesUsed += chain.room;
    }
    runCodes[chain.start + chain.length++] = nextCode;
}

// The string prefix + value is new: it takes the next code, the known part goes out, and the
// value starts the next string.
void OvLZWEncoder::AddString(std::uint8_t value)
{
    if (prefix < clearCode) {
        const std::uint32_t pair = static_cast<std::uint32_t>(prefix) << pairShift | value;
        pairs[pair] = nextCode;
        pairsSet[pairsSetCount++] = static_cast<std::uint16_t>(pair);
    } else {
        AddLonger(value);
    }
    // The prefix is the longest string of its value alone: had a longer one existed, the
    // pixels would have followed it.
    const bool extendsRun = oneValueOf[prefix] == value;
    if (extendsRun) ExtendRun(value);
    oneValueOf[nextCode] = extendsRun ? value : kMixedValues;
    recentHints[nextCode] = Hint{0, kNoString};
    earlierHints[nextCode++] = Hint{0, kNoString};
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

// Follows the known strings from code, which is no literal, over row[x..width): returns the
// position of the first value that code has no string for, or width. Only the locals it needs
// stay live, so the loop keeps them all in registers; every step depends on the load of the
// step before, so the common one is that load and nothing else.
std::uint32_t OvLZWEncoder::FollowLonger(const std::uint8_t* row, std::uint32_t x, std::uint32_t width,
                                         std::uint32_t& current)
{
    const Hint* const recentOf = recentHints.get();
    const Hint* const earlierOf = earlierHints.get();
    std::uint32_t code = current;
    for (; x < width; ++x) {
        const std::uint8_t value = row[x];
        const Hint recent = recentOf[code];
        if ((recent.match & kHintMatch) == value) {
            code = recent.code;
            continue;
        }
        const Hint earlier = earlierOf[code];
        if ((earlier.match & kHintMatch) == value) {
            Remember(code, earlier);
            code = earlier.code;
            continue;
        }
        if ((recent.match & kHashed) == 0) break;
        const std::uint32_t held = slots[SlotOf(Key(code, value))];
        if (held == 0) break;
        Remember(code, Hint{static_cast<std::uint16_t>(held & kCodeMask), value});
        code = held & kCodeMask;
    }
    current = code;
    return x;
}

// Follows the known strings from current over row[x..width) as FollowLonger does; a literal's
// string with the next value is found in the pairs first.
std::uint32_t OvLZWEncoder::FollowKnown(const std::uint8_t* row, std::uint32_t x, std::uint32_t width,
                                        std::int32_t& current)
{
    if (x == width) return x;
    auto code = static_cast<std::uint32_t>(current);
    if (code < clearCode) {
        const std::uint16_t pair = pairs[code << pairShift | row[x]];
        if (pair == 0) return x;
        code = pair;
        ++x;
    }
    x = FollowLonger(row, x, width, code);
    current = static_cast<std::int32_t>(code);
    return x;
}

void OvLZWEncoder::EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount,
                              std::size_t rowStep)
{
    if (rowCount == 0 || width == 0) return;
    Cursor at{rowStart, 0, rowCount, width, rowStep};
    CheckRow(at.row, width);
    std::int32_t current = prefix;
    if (current < 0) {
        const std::uint8_t first = at.row[at.x++];
        current = SkipRun(first, at);
    }
    do {
        for (at.x = FollowKnown(at.row, at.x, width, current); at.x < width;
             at.x = FollowKnown(at.row, at.x, width, current)) {
            const std::uint8_t value = at.row[at.x++];
            prefix = static_cast<std::int16_t>(current);
            AddString(value);
            current = value;
            // Only a run of value right here can be matched at once.
            if (at.x < width && at.row[at.x] == value) current = SkipRun(value, at);
        }
    } while (NextRow(at));
    prefix = static_cast<std::int16_t>(current);
}

// A width increase decided after a code takes effect one code later: the decoder only learns
// of the entry that filled the width when it reads the following code.
void OvLZWEncoder::EmitCode(std::uint16_t code)
{
    // Kept in locals: the byte stores would otherwise make the compiler reload the members.
    // Fewer than 8 bits wait from before, so the code completes at most two bytes; the three
    // bytes are stored whole and only the complete ones are counted.
    const std::uint32_t bits = bitBuffer | std::uint32_t{code} << bitCount;
    const std::uint32_t count = bitCount + emitWidth;
    std::uint8_t* const to = data + dataLength;
    to[0] = static_cast<std::uint8_t>(bits);
    to[1] = static_cast<std::uint8_t>(bits >> 8);
    to[2] = static_cast<std::uint8_t>(bits >> 16);
    bitBuffer = bits >> (count & ~7u);
    bitCount = count & 7;
    dataLength += count >> 3;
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
    pairs.reset();
    pairsSet.reset();
    slots.reset();
    recentHints.reset();
    earlierHints.reset();
    oneValueOf.reset();
    runCodes.reset();
    if (prefix >= 0) EmitCode(static_cast<std::uint16_t>(prefix));
    prefix = -1;
    EmitCode(endCode);
    // The end code's last bits fill a byte of their own.
    if (bitCount > 0) data[dataLength++] = static_cast<std::uint8_t>(bitBuffer);
    bitBuffer = 0;
    bitCount = 0;
    WriteData(true);
}
