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
// Clearing the dictionary is a generation step instead of re-initialising every slot.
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
    using Slot = LZWSlot;

    // The counter's scalar state; position is the next stream byte to count.
    struct Registers {
        std::uint32_t position;
        std::uint32_t totalBits;
        std::uint32_t generation;
        std::uint16_t nextCode;
        std::uint16_t nextFreeSlot;
        std::int16_t prefix;
        std::uint8_t codeSize;
        std::uint8_t chargedSize;
    };

    // One LZW bit counter. A head slot (below 4096) is in use only when it was filled in the current
    // generation; chain slots are reached only through links written in the current generation.
    struct Counter {
        Registers registers{};
        std::vector<Slot> slots = std::vector<Slot>(kLZWSlotCount);
        std::vector<std::uint32_t> headGeneration = std::vector<std::uint32_t>(kLZWFirstChainSlot, 0);
    };

    struct UndoEntry {
        std::uint16_t slot;
        Slot old;
        std::uint32_t oldGeneration;
    };

    struct ClearPoint {
        std::uint32_t position;   // the stream byte during which the clear code went out
        std::uint32_t bitsAfter;  // total bits counted up to and including that clear code
    };

    std::vector<std::uint32_t> FirstPositions(const std::vector<OvPairPosition>& candidates) const;
    void CountWholeStream(const std::vector<OvPairPosition>& candidates);
    void Restart(Counter& counter) const;
    void Clear(Registers& registers) const;
    void Emit(Registers& registers) const;
    std::uint32_t Finish(Registers registers) const;
    void FillSlot(Counter& counter, std::uint16_t slot, std::uint8_t index, bool logged);
    void LinkSlot(Counter& counter, std::uint16_t slot, bool logged);
    template <class OnClear>
    void Count(Counter& counter, std::uint32_t end, bool logged, OnClear onClear);
    void RollBack(Counter& counter, const Registers& saved);
    std::uint32_t RemainingCostAt(std::uint32_t position) const;
    void ForgetCostsBefore(std::uint32_t position);

    std::vector<std::uint8_t> stream;          // the indices in the order they are encoded
    std::vector<std::uint32_t> rowStart;       // stream offset of each image row
    std::vector<std::uint8_t> counterOfRow;    // which parked counter serves each row
    std::vector<Counter> counters;
    std::vector<UndoEntry> undo;
    std::vector<ClearPoint> trialClears;
    // Bits counted after a clear code at a position, to the end of the stream: valid while the bytes
    // from that position on are those of the current stream.
    std::map<std::uint32_t, std::uint32_t> remainingCost;

    std::uint16_t clearCode = 0;
    std::uint16_t endCode = 0;
    std::uint8_t initialCodeSize = 0;
    std::uint32_t best = 0;
};
