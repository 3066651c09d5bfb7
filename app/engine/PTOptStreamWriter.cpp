/*
 * Writes a GIF stream a batch of frames at a time. The constructor sets the screen size, global
 * information and frame count, then opens the file. Each Append encodes its batch on several
 * threads and then writes the frames in order, after those already written.
 */
#include "PTOptStreamWriter.h"

#include "PTOptAccess.h"
#include "PTOptParallel.h"

namespace {

void PrepareFrameForWriting(OvGIFFrame& frame)
{
    OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
    // A delay, a disposal method or transparency each need a control block. A frame already marked
    // as having one keeps it.
    if (info.delay != 0 || info.disposal != 0 || info.hasTransparency) info.hasControl = true;
    if (frame.HasTransparency()) frame.AssignTransparentIndex(false);
}

// Every frame through lastStep, prepared for writing and its image data encoded, on up to
// threadCount threads. Each of these reads and changes its own frame only.
std::vector<std::vector<std::uint8_t>> PrepareAndEncodeFrames(OvAnimation& frames, const PTOptStreamWriter::FrameStep& lastStep,
                                                              unsigned threadCount)
{
    // Each frame gets its own slot, so every thread writes only its own entry and the results stay
    // in frame order.
    std::vector<std::vector<std::uint8_t>> imageData(frames.Count());
    ForEachInParallel(frames.Count(), threadCount, [&](std::uint32_t i) {
        OvGIFFrame& frame = GIFFrameAt(frames, i);
        if (lastStep) lastStep(frame);
        PrepareFrameForWriting(frame);
        imageData[i] = OvGIFFile::EncodeImageData(frame.GetImage(), GIFFrameInfoOf(frame));
    });
    return imageData;
}

}  // namespace

PTOptStreamWriter::PTOptStreamWriter(OvGIFFile& file, std::uint16_t mode, std::int32_t handle, std::uint32_t screenWidth,
                                     std::uint32_t screenHeight, const OvGIFGlobalInfo& global, std::uint32_t frameCount,
                                     unsigned threadCount)
    : file(file), threadCount(threadCount)
{
    file.SetScreenSize(screenWidth, screenHeight);
    file.SetGlobalInfo(global.Clone());
    file.SetFrameCount(frameCount);
    file.Open(mode, 0, handle);
}

void PTOptStreamWriter::Append(OvAnimation& frames, const FrameStep& lastStep)
{
    const std::vector<std::vector<std::uint8_t>> imageData = PrepareAndEncodeFrames(frames, lastStep, threadCount);
    // Frames are written one at a time, in index order, after all encoding ends. The stream's
    // order therefore does not depend on which thread finished first.
    for (std::uint32_t i = 0; i < frames.Count(); ++i) file.WriteEncodedFrame(GIFFrameInfoOf(GIFFrameAt(frames, i)), imageData[i]);
}
