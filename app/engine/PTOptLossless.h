// PTOptLossless: the lossless pass. The original is composited frame by frame as browsers show it,
// and each frame of the new stream is made from what the screen shows before and after it: cut to
// the pixels that change, pixels the screen shows already left transparent where that encodes
// shorter, the disposal chosen for the frame after it, and the colors indexed in one global table
// when every frame's colors fit in 256 (local tables otherwise). Loop count, delays and the logical
// screen stay; comments go. Only the screens, one decoded frame and a batch of planned frames are
// held at once, however long the animation is.
#pragma once

#include <cstdint>
#include <vector>

#include "PTOptStreamedPass.h"

// The new stream, measured into a kept stream; a stream that reaches sizeToBeat bytes is given up.
// It is stopped when the file cannot be read or its screens do not fit under the memory limit, and
// when the new stream does not show exactly what the original shows (see ShowsSameAsOriginal).
PTOptStreamedResult MeasureLosslessStreamed(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings);

// Whether stream, composited frame by frame beside the file, shows the same screen size, frame
// count and pixels in every frame, transparency included; false when either cannot be read.
bool ShowsSameAsOriginal(const char* fileName, const std::vector<std::uint8_t>& stream, std::uint64_t memoryLimit);
