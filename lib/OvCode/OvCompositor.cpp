/*
 * Keeps an RGBA screen and draws GIF frames onto it one after another, carrying each frame's
 * disposal over to the next Draw. A Draw first settles the disposal owed by the previous frame,
 * then clips the new frame to the screen, saves the covered pixels when its disposal restores
 * them, paints it, and records its disposal and area as the next debt. pendingDisposal,
 * pendingArea and savedArea are shared between these steps, so frames must be drawn in display
 * order.
 */
#include "OvCode/OvCompositor.h"

#include <algorithm>
#include <cstring>

#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"

namespace {

constexpr std::uint32_t kDisposalClear = 2;
constexpr std::uint32_t kDisposalRestore = 3;
// Browsers read method 4 as "restore previous" too: some writers set the third bit of the field
// for it.
constexpr std::uint32_t kDisposalRestoreAlias = 4;

bool RestoresPrevious(std::uint32_t disposal)
{
    return disposal == kDisposalRestore || disposal == kDisposalRestoreAlias;
}

// Limits a frame edge to 0..limit, e.g. left -5 with width 10 on an 8-wide screen gives left 0 and
// right 5.
std::uint32_t ClampToScreen(std::int64_t value, std::uint32_t limit)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, limit));
}

} // namespace

OvCompositor::OvCompositor(std::uint32_t screenWidth, std::uint32_t screenHeight)
    : width(screenWidth), height(screenHeight), screen(std::size_t(screenWidth) * screenHeight * kPixelBytes, 0)
{
}

OvCompositor::Area OvCompositor::ClipToScreen(const OvCompositeFrame& frame) const
{
    Area area;
    area.left = ClampToScreen(frame.left, width);
    area.top = ClampToScreen(frame.top, height);
    // The sum is done in 64 bits so a large offset plus width cannot wrap.
    area.right = ClampToScreen(frame.left + std::int64_t(frame.width), width);
    area.bottom = ClampToScreen(frame.top + std::int64_t(frame.height), height);
    return area;
}

void OvCompositor::Draw(const OvCompositeFrame& frame)
{
    // Disposal comes before saving, so a later restore brings back the screen as it was after the
    // previous frame's disposal.
    DisposeLastFrame();
    const Area area = ClipToScreen(frame);
    if (RestoresPrevious(frame.disposal)) SaveArea(area);
    Paint(frame, area);
    pendingDisposal = frame.disposal;
    pendingArea = area;
}

void OvCompositor::Draw(const OvIndexedImage& image, const OvGIFFrameInfo& info)
{
    const OvPixelLock lock(image);
    OvCompositeFrame frame;
    frame.left = info.left;
    frame.top = info.top;
    frame.width = image.GetWidth();
    frame.height = image.GetHeight();
    frame.indices = lock.Base();
    frame.rowBytes = image.GetRowBytes();
    frame.palette = &image.GetColorTable();
    // Without a graphic control block the frame has no transparency and disposal 0, so it stays in
    // place.
    frame.hasTransparency = info.hasControl && info.hasTransparency;
    frame.transparentIndex = info.transparentIndex;
    frame.disposal = info.hasControl ? info.disposal : 0;
    Draw(frame);
}

void OvCompositor::DisposeLastFrame()
{
    if (pendingDisposal == kDisposalClear) ClearArea(pendingArea);
    if (RestoresPrevious(pendingDisposal)) RestoreSavedArea();
    pendingDisposal = 0;
    pendingArea = Area{};
}

void OvCompositor::SaveArea(const Area& area)
{
    savedArea.clear();
    if (area.Empty()) return;
    // Area rows are not contiguous on the screen, so they are copied one at a time into one packed
    // buffer.
    const std::size_t rowLength = std::size_t(area.right - area.left) * kPixelBytes;
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* row = PixelAt(area.left, y);
        savedArea.insert(savedArea.end(), row, row + rowLength);
    }
}

void OvCompositor::RestoreSavedArea()
{
    // pendingArea is the same area SaveArea stored, so savedArea holds exactly its rows in the
    // same order.
    if (pendingArea.Empty()) return;
    const std::size_t rowLength = std::size_t(pendingArea.right - pendingArea.left) * kPixelBytes;
    const std::uint8_t* saved = savedArea.data();
    for (std::uint32_t y = pendingArea.top; y < pendingArea.bottom; ++y, saved += rowLength) {
        std::memcpy(PixelAt(pendingArea.left, y), saved, rowLength);
    }
    savedArea.clear();
}

void OvCompositor::ClearArea(const Area& area)
{
    if (area.Empty()) return;
    const std::size_t rowLength = std::size_t(area.right - area.left) * kPixelBytes;
    for (std::uint32_t y = area.top; y < area.bottom; ++y) std::memset(PixelAt(area.left, y), 0, rowLength);
}

void OvCompositor::Paint(const OvCompositeFrame& frame, const Area& area)
{
    if (area.Empty()) return;
    // The frame's pixel that lands on the area's top-left corner.
    const std::size_t skipX = std::size_t(std::int64_t(area.left) - frame.left);
    const std::size_t skipY = std::size_t(std::int64_t(area.top) - frame.top);
    // Both skips are at least zero because the area was clipped from the frame, e.g. a frame at
    // left -5 drawn from screen column 0 starts reading at its column 5.
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* source = frame.indices + (skipY + (y - area.top)) * frame.rowBytes + skipX;
        std::uint8_t* target = PixelAt(area.left, y);
        for (std::uint32_t x = area.left; x < area.right; ++x, ++source, target += kPixelBytes) {
            const std::uint8_t index = *source;
            // A transparent index leaves the screen pixel as it is, showing what earlier frames or
            // disposal left there.
            if (frame.hasTransparency && index == frame.transparentIndex) continue;
            // With no palette, or an index at or beyond its count, the pixel is painted opaque
            // black.
            const OvColor color = frame.palette ? frame.palette->ColorOrBlack(index) : OvColor{};
            target[0] = color.red;
            target[1] = color.green;
            target[2] = color.blue;
            target[3] = 0xFF;
        }
    }
}
