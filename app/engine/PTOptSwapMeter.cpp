#include "PTOptSwapMeter.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

PTOptSwapMeter::PTOptSwapMeter(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                               std::size_t rowStride, std::uint32_t colorCount, bool interlaced,
                               const std::vector<OvPairPosition>& candidates)
    : rowStart(height), counterOfRow(height)
{
    const std::uint8_t minimumCodeSize = LZWMinimumCodeSize(colorCount);
    clearCode = static_cast<std::uint16_t>(1u << minimumCodeSize);
    endCode = clearCode + 1;
    initialCodeSize = minimumCodeSize + 1;

    stream.reserve(std::size_t{width} * height);
    const auto addRow = [&](std::uint32_t row, std::uint8_t counter) {
        rowStart[row] = static_cast<std::uint32_t>(stream.size());
        counterOfRow[row] = counter;
        stream.insert(stream.end(), pixels + row * rowStride, pixels + row * rowStride + width);
    };
    if (interlaced) {
        for (std::uint8_t pass = 0; pass < kLZWInterlacePasses.size(); ++pass) {
            for (std::uint32_t row = kLZWInterlacePasses[pass].firstRow; row < height; row += kLZWInterlacePasses[pass].rowStep)
                addRow(row, pass);
        }
    } else {
        for (std::uint32_t row = 0; row < height; ++row) addRow(row, 0);
    }

    // Candidates of one interlace pass come in stream order, so each pass keeps its own parked counter.
    counters.assign(interlaced ? kLZWInterlacePasses.size() : 1, Counter(clearCode));
    CountWholeStream(candidates);
}

// The stream position of each counter's first candidate (the start for a counter without one).
std::vector<std::uint32_t> PTOptSwapMeter::FirstPositions(const std::vector<OvPairPosition>& candidates) const
{
    std::vector<std::uint32_t> first(counters.size(), static_cast<std::uint32_t>(stream.size()));
    for (const OvPairPosition& pair : candidates) {
        std::uint32_t& position = first[counterOfRow[pair.y]];
        position = std::min(position, rowStart[pair.y] + pair.x);
    }
    for (std::uint32_t& position : first) {
        if (position == stream.size()) position = 0;
    }
    return first;
}

// Counts the frame as it stands, leaving a copy of the count in each parked counter as it passes
// that counter's first candidate, and remembers the cost after each clear code.
void PTOptSwapMeter::CountWholeStream(const std::vector<OvPairPosition>& candidates)
{
    const std::vector<std::uint32_t> first = FirstPositions(candidates);
    std::vector<std::size_t> byPosition(counters.size());
    std::iota(byPosition.begin(), byPosition.end(), std::size_t{0});
    std::sort(byPosition.begin(), byPosition.end(), [&](std::size_t a, std::size_t b) { return first[a] < first[b]; });

    Counter whole(clearCode);
    Restart(whole);
    std::vector<ClearPoint> clears;
    const auto countTo = [&](std::uint32_t end) {
        Count(whole, end, false, [&](std::uint32_t at) {
            clears.push_back({at, whole.registers.totalBits});
            return false;
        });
    };
    for (const std::size_t counter : byPosition) {
        countTo(first[counter]);
        counters[counter] = whole;
    }
    countTo(static_cast<std::uint32_t>(stream.size()));
    best = Finish(whole.registers);
    for (const ClearPoint& clear : clears) remainingCost[clear.position] = best - clear.bitsAfter;
}

// The state after the leading clear code, which is not counted.
void PTOptSwapMeter::Restart(Counter& counter)
{
    Registers& r = counter.registers;
    r.codeSize = r.chargedSize = initialCodeSize;
    Clear(counter, false);
    r.prefix = -1;
    r.position = 0;
    Emit(r);
    r.totalBits = 0;
}

// The clear code that follows is still charged at the width in force before it. Only the pairs set
// since the last clear are emptied (a logged count keeps the list of them, as a roll-back needs it
// again). An index at or above the clear code is a prefix of its own, sharing its head with the code
// of that number, so the heads of those values are emptied here and those of later codes when the
// code is made.
void PTOptSwapMeter::Clear(Counter& counter, bool logged)
{
    Registers& r = counter.registers;
    r.chargedSize = r.codeSize;
    r.nextCode = clearCode + 2;
    r.codeSize = initialCodeSize;
    r.nextFreeSlot = kLZWFirstChainSlot;
    for (std::uint32_t i = r.pairsSetFrom; i < r.pairsSetCount; ++i) SetPair(counter, counter.pairsSet[i], -1, logged);
    r.pairsSetFrom = logged ? r.pairsSetCount : 0;
    r.pairsSetCount = r.pairsSetFrom;
    for (std::uint16_t value = clearCode; value < kIndexValues; ++value) EmptyHead(counter, value, logged);
}

void PTOptSwapMeter::SetPair(Counter& counter, std::uint16_t pair, std::int16_t code, bool logged)
{
    if (logged) pairUndo.push_back({pair, counter.pairs[pair]});
    counter.pairs[pair] = code;
}

// The string of a literal and one more index takes the next code.
void PTOptSwapMeter::AddPair(Counter& counter, std::uint16_t pair, bool logged)
{
    Registers& r = counter.registers;
    SetPair(counter, pair, static_cast<std::int16_t>(r.nextCode), logged);
    if (r.pairsSetCount == counter.pairsSet.size()) {
        counter.pairsSet.push_back(pair);
    } else {
        counter.pairsSet[r.pairsSetCount] = pair;
    }
    ++r.pairsSetCount;
    TakeNextCode(counter, logged);
}

// A new code beyond the index values has no strings extending it yet.
void PTOptSwapMeter::TakeNextCode(Counter& counter, bool logged)
{
    Registers& r = counter.registers;
    if (r.nextCode >= kIndexValues) EmptyHead(counter, r.nextCode, logged);
    ++r.nextCode;
}

void PTOptSwapMeter::EmptyHead(Counter& counter, std::uint16_t code, bool logged)
{
    Slot& head = counter.slots[code];
    if (logged) undo.push_back({code, head});
    head = {-1, -1, 0};
}

void PTOptSwapMeter::Emit(Registers& r) const
{
    r.totalBits += r.chargedSize;
    r.chargedSize = r.codeSize;
}

std::uint32_t PTOptSwapMeter::Finish(Registers r) const
{
    if (r.prefix != -1) Emit(r);
    Emit(r);  // the end code
    return r.totalBits;
}

// The new string, whose prefix is no literal, takes the next code.
void PTOptSwapMeter::FillSlot(Counter& counter, std::uint16_t slot, std::uint8_t index, bool logged)
{
    Registers& r = counter.registers;
    if (logged) undo.push_back({slot, counter.slots[slot]});
    counter.slots[slot] = {static_cast<std::int16_t>(r.nextCode), -1, index};
    ++r.nextFreeSlot;
    TakeNextCode(counter, logged);
}

void PTOptSwapMeter::LinkSlot(Counter& counter, std::uint16_t slot, bool logged)
{
    if (logged) undo.push_back({slot, counter.slots[slot]});
    counter.slots[slot].next = static_cast<std::int16_t>(counter.registers.nextFreeSlot);
}

// The code of the string prefix + index, starting the search at slot (the head of a prefix that is
// no literal), or -1 when the dictionary does not hold it.
std::int32_t PTOptSwapMeter::Extension(const Slot* slots, std::uint32_t slot, std::uint8_t index)
{
    if (slots[slot].code == -1) return -1;  // an empty head
    for (;;) {
        const Slot& entry = slots[slot];
        if (entry.appended == index) return entry.code;
        if (entry.next == -1) return -1;
        slot = static_cast<std::uint16_t>(entry.next);
    }
}

// Follows the strings the dictionary holds from prefix over the bytes [position, end): returns the
// position of the first byte that makes a new string (or end) and leaves prefix at the string
// matched so far. Only locals are live in the loop, so the prefix and position stay in registers
// instead of going through the counter's memory on every byte.
std::uint32_t PTOptSwapMeter::FollowKnown(const Counter& counter, std::uint32_t position, std::uint32_t end,
                                          std::int16_t& prefix) const
{
    const std::uint8_t* const bytes = stream.data();
    const Slot* const slots = counter.slots.data();
    const std::int16_t* const pairs = counter.pairs.data();
    const std::int32_t literals = clearCode;
    std::int32_t code = prefix;
    for (; position < end; ++position) {
        const std::uint8_t index = bytes[position];
        const std::int32_t extended = code < literals ? pairs[PairOf(code, index)]
                                                      : Extension(slots, static_cast<std::uint32_t>(code), index);
        if (extended == -1) break;
        code = extended;
    }
    prefix = static_cast<std::int16_t>(code);
    return position;
}

// Counts the stream bytes from the counter's position up to end, exactly as LZWBitCounter does.
// onClear(position) is told of every clear code after it is counted; returning true stops the count.
template <class OnClear>
void PTOptSwapMeter::Count(Counter& counter, std::uint32_t end, bool logged, OnClear onClear)
{
    Registers& r = counter.registers;
    const std::uint8_t* bytes = stream.data();
    if (r.position < end && r.prefix == -1) r.prefix = bytes[r.position++];
    while (r.position < end) {
        r.position = FollowKnown(counter, r.position, end, r.prefix);
        if (r.position == end) return;
        const std::uint32_t at = r.position++;
        const std::uint8_t index = bytes[at];
        auto slot = static_cast<std::uint16_t>(r.prefix);
        if (r.prefix < clearCode) {
            AddPair(counter, PairOf(r.prefix, index), logged);
        } else if (counter.slots[slot].code == -1) {
            FillSlot(counter, slot, index, logged);
        } else {
            while (counter.slots[slot].next != -1) slot = static_cast<std::uint16_t>(counter.slots[slot].next);
            const std::uint16_t fresh = r.nextFreeSlot;
            LinkSlot(counter, slot, logged);
            FillSlot(counter, fresh, index, logged);
        }
        Emit(r);
        r.prefix = index;
        if (r.nextCode < (1u << r.codeSize)) continue;
        if (r.codeSize < kLZWMaxCodeSize) {
            ++r.codeSize;
            continue;
        }
        Clear(counter, logged);
        Emit(r);
        if (onClear(at)) return;
    }
}

void PTOptSwapMeter::RollBack(Counter& counter, const Registers& saved)
{
    for (auto entry = undo.rbegin(); entry != undo.rend(); ++entry) counter.slots[entry->slot] = entry->old;
    undo.clear();
    for (auto entry = pairUndo.rbegin(); entry != pairUndo.rend(); ++entry) counter.pairs[entry->pair] = entry->old;
    pairUndo.clear();
    counter.registers = saved;
}

void PTOptSwapMeter::ForgetCostsBefore(std::uint32_t position)
{
    remainingCost.erase(remainingCost.begin(), remainingCost.lower_bound(position));
}

bool PTOptSwapMeter::KeepsSwap(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t at = rowStart[y] + x;
    // Bytes from here on are unchanged by the swap, so what is known about them still holds.
    const std::uint32_t unchangedFrom = at + 2;
    Counter& counter = counters[counterOfRow[y]];
    if (counter.registers.position > at) Restart(counter);
    Count(counter, at, false, [](std::uint32_t) { return false; });

    std::swap(stream[at], stream[at + 1]);
    const Registers parked = counter.registers;
    trialClears.clear();
    std::optional<std::uint32_t> total;
    bool hopeless = false;
    Count(counter, static_cast<std::uint32_t>(stream.size()), true, [&](std::uint32_t clearAt) {
        const std::uint32_t bits = counter.registers.totalBits;
        if (bits >= best) return hopeless = true;  // the count only grows
        if (clearAt < unchangedFrom) return false;
        trialClears.push_back({clearAt, bits});
        const auto known = remainingCost.find(clearAt);
        if (known == remainingCost.end()) return false;
        total = bits + known->second;
        return true;
    });
    if (!hopeless && !total) total = Finish(counter.registers);
    RollBack(counter, parked);

    if (total) {
        for (const ClearPoint& clear : trialClears) remainingCost.emplace(clear.position, *total - clear.bitsAfter);
    }
    if (!total || *total >= best) {
        std::swap(stream[at], stream[at + 1]);
        return false;
    }
    best = *total;
    ForgetCostsBefore(unchangedFrom);
    for (Counter& other : counters) {
        if (other.registers.position > at) Restart(other);
    }
    return true;
}
