// PTOptSwapMeter: decides, for one frame, whether swapping a pair of neighboring indices makes the
// frame's LZW code stream shorter, with the same answer as a whole-frame EstimateLZWBits before and
// after the swap, but without counting the whole frame again for every candidate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "OvCode/OvPixelPairScan.h"
#include "PTOptEstimate.h"

// Three exact shortcuts:
// - the codes before a candidate do not depend on it: a counter parked just before the candidate
//   (one per interlace pass, since each pass is scanned in stream order) is resumed, and the trial's
//   changes to it are rolled back from an undo log;
// - after a clear code the count depends only on where the clear happened: once a trial clears at a
//   position whose remaining cost is known from an earlier count of the same bytes, the total is known;
// - the count only grows, so a trial whose running count reaches the best is rejected at once.
// The strings of a literal and one more index, the most of a many-colored frame, are found in a
// direct table instead of a chain walked entry by entry. Clearing the dictionary empties only the
// pairs set since the last clear; every later code's chain is emptied when the code is made.
class PTOptSwapMeter {
public:
    // pixels: row 0 of the frame's indices, rows rowStride bytes apart; colorCount: 1 to 256 (the
    // frame's color table size; anything else throws errBadValue). The pixels are copied. candidates,
    // when given, are the pairs to be tried, in scan order: the whole-frame count leaves each parked
    // counter just before the first of them in its interlace pass instead of at the start.
    PTOptSwapMeter(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t rowStride,
                   std::uint32_t colorCount, bool interlaced, const std::vector<OvPairPosition>& candidates = {});

    // The estimate of the frame as it stands (EstimateLZWBits).
    std::uint32_t Best() const { return best; }

    // Whether swapping the indices at columns x and x + 1 of row y makes the estimate strictly
    // smaller. When it does, the swap is kept in the meter (the caller swaps the frame's pixels) and
    // Best is the new estimate; otherwise the meter is unchanged.
    bool KeepsSwap(std::uint32_t x, std::uint32_t y);

private:
    // LZWSlot's fields, padded to 8 bytes: a slot's address is then one scaled index, which shortens
    // the chain of dependent loads that following the strings is.
    struct alignas(8) Slot {
        std::int16_t code;
        std::int16_t next;
        std::uint8_t appended;
    };

    // The counter's scalar state; position is the next stream byte to count.
    struct Registers {
        std::uint32_t position;
        std::uint32_t totalBits;
        std::uint16_t nextCode;
        std::uint16_t nextFreeSlot;
        // The pairs set since the last clear are pairsSet[pairsSetFrom, pairsSetCount).
        std::uint32_t pairsSetFrom;
        std::uint32_t pairsSetCount;
        std::int16_t prefix;
        std::uint8_t codeSize;
        std::uint8_t chargedSize;
    };

    // One LZW bit counter. The strings extending a literal are in pairs (-1 where there is none);
    // the head slot of a later code (below 4096) holds code -1 while no string extends the code,
    // and chain slots are reached only through links from a head.
    struct Counter {
        explicit Counter(std::uint16_t literals) : pairs(std::size_t{literals} * kIndexValues, -1) {}

        Registers registers{};
        std::vector<Slot> slots = std::vector<Slot>(kLZWSlotCount);
        std::vector<std::int16_t> pairs;
        std::vector<std::uint16_t> pairsSet;
    };

    struct UndoEntry {
        std::uint16_t slot;
        Slot old;
    };

    struct PairUndoEntry {
        std::uint16_t pair;
        std::int16_t old;
    };

    struct ClearPoint {
        std::uint32_t position;   // the stream byte during which the clear code went out
        std::uint32_t bitsAfter;  // total bits counted up to and including that clear code
    };

    std::vector<std::uint32_t> FirstPositions(const std::vector<OvPairPosition>& candidates) const;
    void CountWholeStream(const std::vector<OvPairPosition>& candidates);
    void Restart(Counter& counter);
    void Clear(Counter& counter, bool logged);
    void EmptyHead(Counter& counter, std::uint16_t code, bool logged);
    static constexpr std::uint16_t kIndexValues = 256;

    // A literal and the index after it; literals are below 256, as frames have at most 256 colors.
    static std::uint32_t PairOf(std::int32_t literal, std::uint8_t index)
    {
        return static_cast<std::uint32_t>(literal) << 8 | index;
    }
    void SetPair(Counter& counter, std::uint16_t pair, std::int16_t code, bool logged);
    void AddPair(Counter& counter, std::uint16_t pair, bool logged);
    void TakeNextCode(Counter& counter, bool logged);
    void Emit(Registers& registers) const;
    std::uint32_t Finish(Registers registers) const;
    void FillSlot(Counter& counter, std::uint16_t slot, std::uint8_t index, bool logged);
    void LinkSlot(Counter& counter, std::uint16_t slot, bool logged);
    static std::int32_t Extension(const Slot* slots, std::uint32_t slot, std::uint8_t index);
    std::uint32_t FollowKnown(const Counter& counter, std::uint32_t position, std::uint32_t end,
                              std::int16_t& prefix) const;
    template <class OnClear>
    void Count(Counter& counter, std::uint32_t end, bool logged, OnClear onClear);
    void RollBack(Counter& counter, const Registers& saved);
    void ForgetCostsBefore(std::uint32_t position);

    std::vector<std::uint8_t> stream;          // the indices in the order they are encoded
    std::vector<std::uint32_t> rowStart;       // stream offset of each image row
    std::vector<std::uint8_t> counterOfRow;    // which parked counter serves each row
    std::vector<Counter> counters;
    std::vector<UndoEntry> undo;
    std::vector<PairUndoEntry> pairUndo;
    std::vector<ClearPoint> trialClears;
    // Bits counted after a clear code at a position, to the end of the stream: valid while the bytes
    // from that position on are those of the current stream.
    std::map<std::uint32_t, std::uint32_t> remainingCost;

    std::uint16_t clearCode = 0;
    std::uint16_t endCode = 0;
    std::uint8_t initialCodeSize = 0;
    std::uint32_t best = 0;
};
