#include "OvCode/OvPixelPairScan.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::uint32_t ChannelStrength(std::int32_t nw, std::int32_t n, std::int32_t ne, std::int32_t w, std::int32_t e,
                              std::int32_t sw, std::int32_t s, std::int32_t se)
{
    const std::int32_t horizontal = (ne + 2 * e + se) - (nw + 2 * w + sw);
    const std::int32_t vertical = (nw + 2 * n + ne) - (sw + 2 * s + se);
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(horizontal) + std::abs(vertical)), 255);
}

}  // namespace

std::uint8_t EdgeStrength(const std::uint8_t* pixel, std::uint32_t rowStride, const OvColor* colors)
{
    const std::uint8_t* above = pixel - rowStride;
    const std::uint8_t* below = pixel + rowStride;
    const OvColor nw = colors[above[-1]], n = colors[above[0]], ne = colors[above[1]];
    const OvColor w = colors[pixel[-1]], e = colors[pixel[1]];
    const OvColor sw = colors[below[-1]], s = colors[below[0]], se = colors[below[1]];
    const std::uint32_t red = ChannelStrength(nw.red, n.red, ne.red, w.red, e.red, sw.red, s.red, se.red);
    const std::uint32_t green =
        ChannelStrength(nw.green, n.green, ne.green, w.green, e.green, sw.green, s.green, se.green);
    const std::uint32_t blue = ChannelStrength(nw.blue, n.blue, ne.blue, w.blue, e.blue, sw.blue, s.blue, se.blue);
    return static_cast<std::uint8_t>(std::max({red, green, blue}));
}

bool ColorsFarApart(OvColor colorA, OvColor colorB)
{
    const auto far = [](std::uint8_t a, std::uint8_t b) { return std::abs(std::int32_t{a} - b) > 128; };
    return far(colorA.red, colorB.red) || far(colorA.green, colorB.green) || far(colorA.blue, colorB.blue);
}

bool IsSwapCandidate(const std::uint8_t* pixel, std::uint32_t rowStride, const OvColor* colors,
                     std::optional<std::uint8_t> transparentIndex)
{
    const std::uint8_t a = pixel[0];
    const std::uint8_t b = pixel[1];
    if (pixel[2] != a || a == b || pixel[-1] == a) return false;
    if (transparentIndex && (a == *transparentIndex || b == *transparentIndex)) return false;
    if (EdgeStrength(pixel, rowStride, colors) >= kSmoothEdgeLimit) return false;
    if (EdgeStrength(pixel + 1, rowStride, colors) >= kSmoothEdgeLimit) return false;
    return !ColorsFarApart(colors[a], colors[b]);
}
