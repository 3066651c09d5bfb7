// Test-only view of a GIF as giflib's DGifSlurp reads it: the independent decoder that the codec's
// results are checked against.
#pragma once

#ifdef VARIVEZ_HAVE_GIFLIB

#include <cstdint>
#include <optional>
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

// Every extension of the stream in stream order, before whichever frame giflib filed it.
std::vector<Extension> AllExtensions(const Gif& gif);

// giflib hands application extensions over uninterpreted (the identifier as the first sub-block);
// this is the loop count taken from them: that of the last NETSCAPE2.0 or ANIMEXTS1.0 block whose
// first data sub-block has 3 bytes, or none. With several loop blocks viewers disagree (some keep
// the first, Chromium follows later ones); the reader keeps the last one in stream order, and so
// does this.
std::optional<int> LoopCount(const Gif& gif);

// The looping block as the writer writes it (NETSCAPE2.0, sub-block identifier 1), in giflib's view.
Extension WrittenLoopBlock(int loopCount);

}  // namespace giflib_view

#endif
