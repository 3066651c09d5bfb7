// Test-only view of a GIF as giflib's DGifSlurp reads it: the independent decoder that the codec's
// results are checked against.
#pragma once

#ifdef VARIVEZ_HAVE_GIFLIB

#include <cstdint>
#include <string>
#include <vector>

namespace giflib_view {

// One extension as giflib reports it: its label and its sub-blocks' bytes, each sub-block kept.
struct Extension {
    int label = 0;
    std::vector<std::vector<std::uint8_t>> subBlocks;
    std::vector<std::uint8_t> Joined() const;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool hasLocalTable = false;
    bool localSorted = false;
    std::vector<std::uint8_t> palette;   // red, green, blue per entry: local table, else global, else empty
    std::vector<std::uint8_t> indices;   // width * height, top row first
    std::vector<Extension> extensionsBefore;
};

struct Gif {
    bool ok = false;                     // DGifSlurp read the whole stream
    int error = 0;                       // giflib's error code when not ok
    int screenWidth = 0, screenHeight = 0;
    int colorResolution = 0, backgroundIndex = 0, aspectByte = 0;
    bool hasGlobalTable = false, globalSorted = false;
    std::vector<std::uint8_t> globalTable;
    std::vector<Frame> frames;
    std::vector<Extension> extensionsAfterLastFrame;
};

Gif Slurp(const std::string& path);
Gif Slurp(const std::vector<std::uint8_t>& bytes);

}  // namespace giflib_view

#endif
