// PTOptStreamWriter: writes an animation's GIF stream frame batch by frame batch, each batch's frames
// prepared for writing and encoded on several threads and written in order, so that a stream can be
// written while its frames are still being made.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFFrame.h"
#include "OvCode/OvGIFGlobalInfo.h"

// The name of the counting sink; nothing of that name is opened on disk.
inline constexpr const char* kPTOptMeasuringName = "C:\\TEMP.GIF";

class PTOptStreamWriter {
public:
    // Opens file with mode on the descriptor handle (0 for a counting sink, whose path is set; the
    // caller keeps the descriptor) for a stream of frameCount frames on the given screen.
    PTOptStreamWriter(OvGIFFile& file, std::uint16_t mode, std::int32_t handle, std::uint32_t screenWidth, std::uint32_t screenHeight,
                      const OvGIFGlobalInfo& global, std::uint32_t frameCount, unsigned threadCount);

    // A last change made to each frame just before it is prepared, on the thread that encodes it.
    using FrameStep = std::function<void(OvGIFFrame&)>;

    // Prepares every frame for writing (control block where needed, transparent index chosen and
    // filled in) and writes them, the next ones of the stream; the trailer follows the last frame.
    // The frames go through lastStep first, if there is one: a step that takes long per frame
    // shares the threads' work with the encoding instead of waiting for its slowest frame first.
    void Append(OvAnimation& frames, const FrameStep& lastStep = {});
    // Writes one frame whose image data is encoded already, the next one of the stream.
    void AppendEncoded(const OvGIFFrameInfo& info, const std::vector<std::uint8_t>& imageData) { file.WriteEncodedFrame(info, imageData); }
    // The bytes written so far.
    std::uint32_t Size() { return file.Size(); }
    // Closes the file once every frame is written.
    void Finish() { file.Close(); }

private:
    OvGIFFile& file;
    unsigned threadCount;
};
