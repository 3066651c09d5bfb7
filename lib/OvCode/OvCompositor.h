// OvCompositor: the logical screen of a GIF animation as web browsers show it, one frame at a time.
// The screen starts transparent (the background color is not painted); after a frame has been shown
// its disposal method is carried out before the next frame is drawn: 2 clears the frame's area to
// transparent, 3 (and 4, which browsers read as 3) puts back what was there before the frame, any
// other value leaves the frame in place. Parts of a frame outside the screen are not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "OvCode/OvColorTable.h"

class OvIndexedImage;
class OvGIFFrameInfo;

// One frame as the compositor takes it: color indices row by row in display order (interlaced
// frames already put in order by the decoder), width * height of them.
struct OvCompositeFrame {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* indices = nullptr;
    std::size_t rowBytes = 0;                // distance between rows of indices
    const OvColorTable* palette = nullptr;   // an index beyond it shows as opaque black
    bool hasTransparency = false;
    std::uint8_t transparentIndex = 0;
    std::uint32_t disposal = 0;
};

class OvCompositor {
public:
    // Bytes per screen pixel: red, green, blue, alpha (0 transparent, 255 opaque).
    static constexpr std::uint32_t kPixelBytes = 4;

    OvCompositor(std::uint32_t screenWidth, std::uint32_t screenHeight);

    // Carries out the disposal of the frame drawn last, then draws frame over the screen.
    void Draw(const OvCompositeFrame& frame);
    // The same for a decoded GIF image that carries its frame info.
    void Draw(const OvIndexedImage& image, const OvGIFFrameInfo& info);

    // The screen as it shows after the last Draw, RGBA rows top first without padding.
    const std::vector<std::uint8_t>& Pixels() const { return screen; }
    std::uint32_t Width() const { return width; }
    std::uint32_t Height() const { return height; }

private:
    // A frame's area clipped to the screen; empty when nothing of it is on the screen.
    struct Area {
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
        bool Empty() const { return left >= right || top >= bottom; }
    };
    Area ClipToScreen(const OvCompositeFrame& frame) const;
    void DisposeLastFrame();
    void SaveArea(const Area& area);
    void ClearArea(const Area& area);
    void RestoreSavedArea();
    void Paint(const OvCompositeFrame& frame, const Area& area);
    std::uint8_t* PixelAt(std::uint32_t x, std::uint32_t y) { return &screen[(std::size_t(y) * width + x) * kPixelBytes]; }

    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> screen;
    // The disposal still owed for the frame drawn last, and its area on the screen.
    std::uint32_t pendingDisposal = 0;
    Area pendingArea;
    // What that area held before the frame, kept only when the frame's disposal restores it.
    std::vector<std::uint8_t> savedArea;
};
