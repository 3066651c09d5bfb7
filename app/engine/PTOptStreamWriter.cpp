#include "PTOptStreamWriter.h"

#include "PTOptAccess.h"
#include "PTOptParallel.h"

namespace {

void PrepareFrameForWriting(OvGIFFrame& frame)
{
    OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
    if (info.delay != 0 || info.disposal != 0 || info.hasTransparency) info.hasControl = true;
    if (frame.HasTransparency()) frame.AssignTransparentIndex(false);
}

// A frame's image data, and how many bytes more its greedy image data takes.
struct EncodedFrame {
    std::vector<std::uint8_t> imageData;
    std::uint32_t greedyExcess = 0;
};

EncodedFrame EncodeFrame(OvGIFFrame& frame, OvGIFFile::LZWCoding coding)
{
    std::size_t greedyBytes = 0;
    EncodedFrame encoded{OvGIFFile::EncodeImageData(frame.GetImage(), GIFFrameInfoOf(frame), coding, &greedyBytes)};
    encoded.greedyExcess = static_cast<std::uint32_t>(greedyBytes - encoded.imageData.size());
    return encoded;
}

// Every frame through lastStep, prepared for writing and its image data encoded, on up to
// threadCount threads. Each of these reads and changes its own frame only.
std::vector<EncodedFrame> PrepareAndEncodeFrames(OvAnimation& frames, const PTOptStreamWriter::FrameStep& lastStep,
                                                 unsigned threadCount, OvGIFFile::LZWCoding coding)
{
    std::vector<EncodedFrame> encoded(frames.Count());
    ForEachInParallel(frames.Count(), threadCount, [&](std::uint32_t i) {
        OvGIFFrame& frame = GIFFrameAt(frames, i);
        if (lastStep) lastStep(frame);
        PrepareFrameForWriting(frame);
        encoded[i] = EncodeFrame(frame, coding);
    });
    return encoded;
}

}  // namespace

PTOptStreamWriter::PTOptStreamWriter(OvGIFFile& file, std::uint16_t mode, std::int32_t handle, std::uint32_t screenWidth,
                                     std::uint32_t screenHeight, const OvGIFGlobalInfo& global, std::uint32_t frameCount,
                                     unsigned threadCount, OvGIFFile::LZWCoding coding)
    : file(file), threadCount(threadCount), coding(coding)
{
    file.SetScreenSize(screenWidth, screenHeight);
    file.SetGlobalInfo(global.Clone());
    file.SetFrameCount(frameCount);
    file.Open(mode, 0, handle);
}

void PTOptStreamWriter::Append(OvAnimation& frames, const FrameStep& lastStep)
{
    const std::vector<EncodedFrame> encoded = PrepareAndEncodeFrames(frames, lastStep, threadCount, coding);
    for (std::uint32_t i = 0; i < frames.Count(); ++i) {
        file.WriteEncodedFrame(GIFFrameInfoOf(GIFFrameAt(frames, i)), encoded[i].imageData);
        greedyExcess += encoded[i].greedyExcess;
    }
}
