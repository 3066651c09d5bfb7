// PTOptStreamedPass: the engine's full pass and re-pass worked through the file a batch of frames at
// a time, so that what is held at once is a few frames, the screen models and the stream being
// measured, however many frames the animation has. The steps, their order and the stream are those of
// the passes over a whole animation in memory; only the palette needs every frame first, so the full
// pass reads the frames twice: once to gather their colors, once to transform and encode them.
#pragma once

#include <cstdint>
#include <vector>

class PTOptHost;

struct PTOptStreamedResult {
    enum Outcome {
        stopped,   // the file could not be read, or a transformation failed
        tooLarge,  // the stream reached the size to beat before it was complete
        measured,  // stream holds the whole new stream
    };
    Outcome outcome = stopped;
    std::vector<std::uint8_t> stream;
};

struct PTOptStreamedSettings {
    std::uint64_t memoryLimit;               // what the frames and the screen may claim at once
    unsigned threadCount;                    // threads per step (0: one per core)
};

// The full pass (comments dropped, crop, snap, one palette, merge, differencing, crop, background
// index, pixel-pair reordering) measured into a kept stream; a stream that reaches sizeToBeat bytes is
// given up.
PTOptStreamedResult MeasureFullPassStreamed(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings,
                                            PTOptHost& host);
// The re-pass (comments dropped, crop, background index, pixel-pair reordering), likewise.
PTOptStreamedResult MeasureRePassStreamed(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings,
                                          PTOptHost& host);
