// PTOptFrameReader: a GIF file's frames read a batch at a time, in display order, so that the engine
// holds only a few decoded frames however many the animation has. Every held frame counts against
// the file's memory limit until its batch is let go.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvColor.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"

class PTOptFrameReader;

// The file's background color: the global entry at the background index, black when there is no
// such entry.
OvColor PTOptBackgroundColorOf(const OvGIFGlobalInfo& info);

// Consecutive frames of the file, as an animation of the logical screen's size without global
// information. The frames' claim on the memory limit is given back when the batch goes.
class PTOptFrameBatch {
public:
    PTOptFrameBatch(PTOptFrameReader& reader, std::unique_ptr<OvAnimation> frames, std::uint64_t claimedBytes);
    ~PTOptFrameBatch();
    PTOptFrameBatch(const PTOptFrameBatch&) = delete;
    PTOptFrameBatch& operator=(const PTOptFrameBatch&) = delete;

    OvAnimation& Frames() const { return *frames; }
    // What the frames claim on the memory limit.
    std::uint64_t ClaimedBytes() const { return claimedBytes; }

private:
    PTOptFrameReader& reader;
    std::unique_ptr<OvAnimation> frames;
    std::uint64_t claimedBytes;
};

class PTOptFrameReader {
public:
    // Decoded frames one batch may hold, unless a single frame is larger.
    static constexpr std::uint64_t kBatchBytes = std::uint64_t(8) << 20;

    // Opens a GIF file with at least one frame; errors of the file layer and of the reader are thrown
    // (errNotGIF for another kind of file, errBadData for one without frames). The logical screen is
    // claimed against memoryLimit at once, since the engine models it beside the frames. Frames are
    // made from their decoded images on up to threadCount threads (0: one per core).
    PTOptFrameReader(const char* fileName, std::uint64_t memoryLimit, unsigned threadCount);
    ~PTOptFrameReader();
    PTOptFrameReader(const PTOptFrameReader&) = delete;
    PTOptFrameReader& operator=(const PTOptFrameReader&) = delete;

    std::uint32_t FrameCount() const { return frameCount; }
    std::uint32_t ScreenWidth() const { return file.screenWidth; }
    std::uint32_t ScreenHeight() const { return file.screenHeight; }
    // The file's global information (a new copy) and its background color, which every frame carries.
    std::unique_ptr<OvGIFGlobalInfo> GlobalInfo() const;
    OvColor BackgroundColor() const { return background; }
    // Whether some frame's disposal method is 2; reads every frame's control block, not its pixels.
    // The next batch starts at the first frame again.
    bool AnyFrameRestoresBackground();

    // The next frames in display order, decoded, as long as they fit in kBatchBytes and under the
    // memory limit beside what is held already; null after the last frame. A frame that does not fit
    // under the limit even alone is refused with errOutOfMemory.
    std::unique_ptr<PTOptFrameBatch> NextBatch();
    bool AtEnd() const { return nextFrame == frameCount; }
    // Whether the next frame fits under the memory limit beside what is held already.
    bool NextFrameFits();
    // The next batch starts at the first frame again.
    void Rewind();

private:
    friend class PTOptFrameBatch;
    void Release(std::uint64_t bytes) { file.ReleaseMemory(bytes); }
    // Reads the next frame's control block and descriptor, once.
    const OvGIFFrameInfo& NextFrameInfo();

    OvGIFFile file;
    std::uint32_t frameCount = 0;
    std::uint32_t nextFrame = 0;
    std::unique_ptr<OvGIFFrameInfo> nextInfo;
    OvColor background;
    unsigned threadCount;
};
