// PTOptLosslessFrame: one frame of the lossless pass, planned over the screen model (what each pixel
// of its rectangle must show) and then given color indices and encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvGIFFrameInfo.h"

// A pixel of the screen: its red, green, blue and alpha bytes as the compositor lays them out, read
// as one number. A transparent pixel is 0, whatever color it had.
using PTOptScreenPixel = std::uint32_t;

// What a pixel of a planned frame has to do to the screen under it.
enum class PTOptPixelNeed : std::uint8_t {
    paint,   // show its color, which the screen does not show there yet
    either,  // the screen shows its color already: painting it or leaving it transparent look the same
    clear,   // the screen is transparent there and must stay so
};

struct PTOptPlannedFrame {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t disposal = 0;
    std::uint16_t delay = 0;
    // Row by row over the rectangle: each pixel's color (0 where it is cleared) and need.
    std::vector<PTOptScreenPixel> colors;
    std::vector<PTOptPixelNeed> needs;
};

// The colors of a table, each once, by their screen pixel value.
class PTOptLosslessPalette {
public:
    // Adds color unless it is in already; false, adding nothing, when the table holds 256 colors.
    bool Add(PTOptScreenPixel color);
    std::optional<std::uint8_t> IndexOf(PTOptScreenPixel color) const;
    std::uint32_t Count() const { return static_cast<std::uint32_t>(colors.size()); }
    // The colors as a GIF color table, in the order they were added.
    OvColorTable Table() const;

private:
    std::vector<PTOptScreenPixel> colors;
    std::unordered_map<PTOptScreenPixel, std::uint8_t> indices;
};

// A frame ready to be written: its descriptor and control fields, and its image data.
struct PTOptEncodedFrame {
    OvGIFFrameInfo info;
    std::vector<std::uint8_t> imageData;
};

// Indexes the frame's colors in the global palette, or in a local table of its own when there is
// none, chooses its transparent index and the pixels that may be either, and encodes it. A frame
// whose colors do not fit in one table is refused with errBadValue.
PTOptEncodedFrame EncodeLosslessFrame(const PTOptPlannedFrame& frame, const PTOptLosslessPalette* globalPalette);
