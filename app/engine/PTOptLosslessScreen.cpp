#include "PTOptLosslessScreen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "OvCode/OvErrorCode.h"

namespace {

using Area = PTOptLosslessScreen::Area;

// Where a and b differ, at how many pixels, and whether a is transparent at some pixel where they do.
struct Difference {
    Area bounds;
    std::uint64_t pixels = 0;
    bool toTransparent = false;

    void Add(std::uint32_t x, std::uint32_t y, bool transparent)
    {
        if (bounds.Empty()) {
            bounds = Area{x, y, x + 1, y + 1};
        } else {
            bounds.left = std::min(bounds.left, x);
            bounds.right = std::max(bounds.right, x + 1);
            bounds.bottom = y + 1;  // every walk goes through the rows top to bottom
        }
        ++pixels;
        toTransparent = toTransparent || transparent;
    }
    void Add(const Difference& other)
    {
        bounds = bounds.United(other.bounds);
        pixels += other.pixels;
        toTransparent = toTransparent || other.toTransparent;
    }
};

// Compares the screens a and b over columns [left, right) of row y.
void CompareRow(const PTOptScreen& a, const PTOptScreen& b, std::uint32_t width, std::uint32_t y, std::uint32_t left,
                std::uint32_t right, Difference& difference)
{
    if (left >= right) return;
    const std::size_t start = std::size_t(y) * width;
    const PTOptScreenPixel* rowA = a.data() + start;
    const PTOptScreenPixel* rowB = b.data() + start;
    // Most rows of an animation stay as they were.
    if (std::memcmp(rowA + left, rowB + left, (right - left) * sizeof(PTOptScreenPixel)) == 0) return;
    for (std::uint32_t x = left; x < right; ++x) {
        if (rowA[x] != rowB[x]) difference.Add(x, y, rowA[x] == 0);
    }
}

// Where a and b differ inside area.
Difference DifferenceIn(const PTOptScreen& a, const PTOptScreen& b, std::uint32_t width, const Area& area)
{
    Difference difference;
    for (std::uint32_t y = area.top; y < area.bottom; ++y) CompareRow(a, b, width, y, area.left, area.right, difference);
    return difference;
}

// Where a and b differ outside hole, on a screen of width by height.
Difference DifferenceOutside(const PTOptScreen& a, const PTOptScreen& b, std::uint32_t width, std::uint32_t height, const Area& hole)
{
    Difference difference;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (hole.Empty() || y < hole.top || y >= hole.bottom) {
            CompareRow(a, b, width, y, 0, width, difference);
        } else {
            CompareRow(a, b, width, y, 0, hole.left, difference);
            CompareRow(a, b, width, y, hole.right, width, difference);
        }
    }
    return difference;
}

// Where a is visible inside area: where it differs from a transparent screen there.
Difference VisibleIn(const PTOptScreen& a, std::uint32_t width, const Area& area)
{
    Difference difference;
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        const PTOptScreenPixel* row = a.data() + std::size_t(y) * width;
        for (std::uint32_t x = area.left; x < area.right; ++x) {
            if (row[x] != 0) difference.Add(x, y, false);
        }
    }
    return difference;
}

// Where target is visible and next is not: pixels only a disposal can clear.
Area VanishingIn(const PTOptScreen& target, const PTOptScreen& next, std::uint32_t width, const Area& area)
{
    Difference difference;
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t row = std::size_t(y) * width;
        for (std::uint32_t x = area.left; x < area.right; ++x) {
            if (target[row + x] != 0 && next[row + x] == 0) difference.Add(x, y, false);
        }
    }
    return difference.bounds;
}

// A pixel the next frame must paint weighs as much as this many pixels of the two frames' areas,
// which may stay transparent and mostly join long runs. On the corpus, weights from 2 up made the
// streams shorter up to about this one; comparing painted pixels first and areas only on a tie
// made them longer again.
constexpr std::uint64_t kPaintedPixelCost = 1024;

// What a frame over frameArea costs with the next frame, which must paint next.
std::uint64_t CostOf(const Area& frameArea, const Difference& next)
{
    return frameArea.Size() + next.bounds.Size() + kPaintedPixelCost * next.pixels;
}

}  // namespace

Area PTOptLosslessScreen::Area::United(const Area& other) const
{
    if (Empty()) return other;
    if (other.Empty()) return *this;
    return Area{std::min(left, other.left), std::min(top, other.top), std::max(right, other.right), std::max(bottom, other.bottom)};
}

PTOptLosslessScreen::PTOptLosslessScreen(std::uint32_t width, std::uint32_t height) : width(width), height(height)
{
    try {
        shown.assign(std::size_t(width) * height, 0);
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
}

PTOptPlannedFrame PTOptLosslessScreen::Plan(const PTOptScreen& target, const PTOptScreen* next, std::uint16_t delay)
{
    const Area whole{0, 0, width, height};
    const Difference changed = DifferenceIn(target, shown, width, whole);
    // The model only ever shows what the original showed, with pixels cleared where the next frame
    // draws them again; painting can never make a pixel transparent.
    if (changed.toTransparent) throw OV_ERROR(errGeneral);
    const std::vector<Candidate> candidates = Candidates(target, next, changed.bounds);
    const Candidate chosen = *std::min_element(candidates.begin(), candidates.end(),
                                               [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    PTOptPlannedFrame frame = Frame(target, chosen, delay);
    Dispose(target, chosen);
    return frame;
}

// The disposals that leave the screen so that the next frame can turn it into next, each with its
// frame's area and its cost, in order of preference.
std::vector<PTOptLosslessScreen::Candidate> PTOptLosslessScreen::Candidates(const PTOptScreen& target, const PTOptScreen* next,
                                                                            const Area& changed) const
{
    // A frame that changes nothing still takes a pixel: the animation keeps every frame and delay.
    const Area frameArea = changed.Empty() ? Area{0, 0, 1, 1} : changed;
    if (!next) return {Candidate{keep, frameArea, 0}};
    std::vector<Candidate> candidates;
    const Difference following = DifferenceIn(*next, target, width, Area{0, 0, width, height});
    if (!following.toTransparent) candidates.push_back({keep, frameArea, CostOf(frameArea, following)});
    // Clearing or restoring takes in the pixels that must vanish.
    const Area clearedArea = following.toTransparent ? frameArea.United(VanishingIn(target, *next, width, following.bounds)) : frameArea;
    // Outside that area the screen shows target whichever of the two is chosen.
    const Difference outside = DifferenceOutside(*next, target, width, height, clearedArea);
    Difference afterClear = outside;
    afterClear.Add(VisibleIn(*next, width, clearedArea));
    candidates.push_back({clear, clearedArea, CostOf(clearedArea, afterClear)});
    Difference afterRestore = outside;
    afterRestore.Add(DifferenceIn(*next, shown, width, clearedArea));
    if (!afterRestore.toTransparent) candidates.push_back({restore, clearedArea, CostOf(clearedArea, afterRestore)});
    return candidates;
}

PTOptPlannedFrame PTOptLosslessScreen::Frame(const PTOptScreen& target, const Candidate& chosen, std::uint16_t delay) const
{
    const Area& area = chosen.area;
    PTOptPlannedFrame frame;
    frame.left = static_cast<std::uint16_t>(area.left);
    frame.top = static_cast<std::uint16_t>(area.top);
    frame.width = static_cast<std::uint16_t>(area.right - area.left);
    frame.height = static_cast<std::uint16_t>(area.bottom - area.top);
    frame.disposal = chosen.disposal;
    frame.delay = delay;
    frame.colors.reserve(area.Size());
    frame.needs.reserve(area.Size());
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        for (std::uint32_t x = area.left; x < area.right; ++x) {
            const std::size_t at = std::size_t(y) * width + x;
            const PTOptScreenPixel color = target[at];
            const PTOptScreenPixel under = shown[at];
            frame.colors.push_back(color);
            if (color != under) {
                frame.needs.push_back(PTOptPixelNeed::paint);
            } else {
                frame.needs.push_back(color == 0 ? PTOptPixelNeed::clear : PTOptPixelNeed::either);
            }
        }
    }
    return frame;
}

void PTOptLosslessScreen::Dispose(const PTOptScreen& target, const Candidate& chosen)
{
    const Area& area = chosen.area;
    // Outside its area the frame leaves the screen as it was, which equals target there.
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t start = std::size_t(y) * width;
        PTOptScreenPixel* row = shown.data() + start;
        switch (chosen.disposal) {
        case keep: std::memcpy(row + area.left, target.data() + start + area.left, (area.right - area.left) * sizeof(PTOptScreenPixel)); break;
        case clear: std::fill(row + area.left, row + area.right, 0); break;
        case restore: break;
        }
    }
}
