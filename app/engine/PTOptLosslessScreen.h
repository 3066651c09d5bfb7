// PTOptLosslessScreen: the screen model of the lossless pass. It knows what the new stream shows
// before each frame and plans the frame that turns that into what the original shows after it:
// the smallest rectangle over the pixels that change, and the disposal that leaves the next frame
// the least to draw (a pixel can only become transparent again through a disposal).
#pragma once

#include <cstdint>
#include <vector>

#include "PTOptLosslessFrame.h"

using PTOptScreen = std::vector<PTOptScreenPixel>;

class PTOptLosslessScreen {
public:
    // A screen of at least one pixel; allocation fails with errOutOfMemory.
    PTOptLosslessScreen(std::uint32_t width, std::uint32_t height);

    // The next frame: target is the screen the original shows after it, next the one after the
    // frame that follows (null for the last frame). The model then shows the frame disposed of.
    PTOptPlannedFrame Plan(const PTOptScreen& target, const PTOptScreen* next, std::uint16_t delay);

    // A rectangle of the screen, right and bottom exclusive.
    struct Area {
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
        bool Empty() const { return left >= right || top >= bottom; }
        std::uint64_t Size() const { return Empty() ? 0 : std::uint64_t(right - left) * (bottom - top); }
        bool Contains(std::uint32_t x, std::uint32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
        Area United(const Area& other) const;
    };

private:
    enum Disposal : std::uint32_t { keep = 0, clear = 2, restore = 3 };
    struct Candidate {
        Disposal disposal;
        Area area;
        std::uint64_t cost;
    };

    std::vector<Candidate> Candidates(const PTOptScreen& target, const PTOptScreen* next, const Area& changed) const;
    PTOptPlannedFrame Frame(const PTOptScreen& target, const Candidate& chosen, std::uint16_t delay) const;
    void Dispose(const PTOptScreen& target, const Candidate& chosen);

    std::uint32_t width;
    std::uint32_t height;
    // What the new stream shows before the frame planned next.
    PTOptScreen shown;
};
