// OvGIFScreen: a GIF file's logical screen, composited a frame at a time as browsers show it (see
// OvCompositor). Only one decoded frame is held at a time, so an animation of any length costs the
// screen and one frame.
#pragma once

#include <cstdint>
#include <string>

#include "OvCode/OvCompositor.h"
#include "OvCode/OvGIFFile.h"

class OvGIFScreen {
public:
    // Opens the GIF file at path, or reads the open descriptor handle when it is not 0 (its position
    // is where reading starts; it is not closed). Errors of the file layer and the reader are thrown:
    // errNotGIF for another kind of file, errOutOfMemory for a screen (twice its RGBA pixels) or a
    // frame beyond memoryLimit.
    explicit OvGIFScreen(const std::string& path, std::int32_t handle = 0,
                         std::uint64_t memoryLimit = OvGIFFile::kDefaultMemoryLimit);
    ~OvGIFScreen();
    OvGIFScreen(const OvGIFScreen&) = delete;
    OvGIFScreen& operator=(const OvGIFScreen&) = delete;

    std::uint32_t FrameCount() const { return frameCount; }
    std::uint32_t Width() const { return compositor.Width(); }
    std::uint32_t Height() const { return compositor.Height(); }

    // Draws the next frame; false after the last one. Reading errors are thrown.
    bool NextFrame();
    // The screen after the frame drawn last (RGBA, as OvCompositor), its index and its delay in
    // hundredths of a second.
    const std::vector<std::uint8_t>& Pixels() const { return compositor.Pixels(); }
    std::uint32_t FrameIndex() const { return nextFrame - 1; }
    std::uint16_t Delay() const { return delay; }
    // Starts again with a transparent screen and the first frame.
    void Rewind();

private:
    OvGIFFile file;
    std::uint32_t frameCount = 0;
    std::uint32_t nextFrame = 0;
    std::uint16_t delay = 0;
    OvCompositor compositor;
};
