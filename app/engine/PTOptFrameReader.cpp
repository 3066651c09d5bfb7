#include "PTOptFrameReader.h"

#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFrame.h"
#include "OvCode/OvNew.h"
#include "PTOptParallel.h"

namespace {

constexpr std::uint32_t kDisposalRestoreBackground = 2;
// What a frame holds beside its pixels (its objects and two color tables), so that a batch of tiny
// frames stays small too.
constexpr std::uint64_t kFrameOverheadBytes = 4096;

std::unique_ptr<OvGIFGlobalInfo> AsGIFGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info)
{
    auto* gifInfo = dynamic_cast<OvGIFGlobalInfo*>(info.get());
    if (!gifInfo) throw OV_ERROR(errOutOfMemory);
    info.release();
    return std::unique_ptr<OvGIFGlobalInfo>(gifInfo);
}

}  // namespace

OvColor PTOptBackgroundColorOf(const OvGIFGlobalInfo& info)
{
    if (info.hasColorTable && info.colorCount > info.backgroundIndex)
        return info.colorTable.ColorOrBlack(info.backgroundIndex);
    return OvColor{};
}

PTOptFrameBatch::PTOptFrameBatch(PTOptFrameReader& reader, std::unique_ptr<OvAnimation> frames, std::uint64_t claimedBytes)
    : reader(reader), frames(std::move(frames)), claimedBytes(claimedBytes)
{
}

PTOptFrameBatch::~PTOptFrameBatch()
{
    frames.reset();
    reader.Release(claimedBytes);
}

PTOptFrameReader::PTOptFrameReader(const char* fileName, std::uint64_t memoryLimit, unsigned threadCount)
    : threadCount(threadCount)
{
    file.SetPath(fileName);
    file.SetMemoryLimit(memoryLimit);
    file.Open(OvFile::ModeRead, 1, 0);
    if (!OvGIFFile::TestGIFHeader(file)) throw OV_ERROR(errNotGIF);
    frameCount = file.GetFrameCount();
    // A stream without any image shows nothing; there is nothing to optimize in it.
    if (frameCount == 0) throw OV_ERROR(errBadData);
    // The frame differencing models the whole logical screen; a tiny frame on a huge declared
    // screen must be refused here, before the frames are decoded, not when that model is made.
    file.ClaimMemory(OvGIFFile::FrameBytes(file.screenWidth, file.screenHeight));
    background = PTOptBackgroundColorOf(*GlobalInfo());
}

PTOptFrameReader::~PTOptFrameReader() = default;

std::unique_ptr<OvGIFGlobalInfo> PTOptFrameReader::GlobalInfo() const
{
    return AsGIFGlobalInfo(file.GetGlobalInfo());
}

const OvGIFFrameInfo& PTOptFrameReader::NextFrameInfo()
{
    if (!nextInfo) {
        file.SeekFrame(nextFrame);
        std::unique_ptr<OvImgFmtFrameInfo> info = file.ReadFrameInfo();
        auto* gifInfo = dynamic_cast<OvGIFFrameInfo*>(info.get());
        if (!gifInfo) throw OV_ERROR(errOutOfMemory);
        info.release();
        nextInfo.reset(gifInfo);
    }
    return *nextInfo;
}

bool PTOptFrameReader::AnyFrameRestoresBackground()
{
    bool restores = false;
    for (nextFrame = 0; nextFrame < frameCount && !restores; ++nextFrame) {
        restores = NextFrameInfo().disposal == kDisposalRestoreBackground;
        nextInfo.reset();
    }
    Rewind();
    return restores;
}

bool PTOptFrameReader::NextFrameFits()
{
    const OvGIFFrameInfo& info = NextFrameInfo();
    return file.MemoryFits(OvGIFFile::FrameBytes(info.width, info.height));
}

void PTOptFrameReader::Rewind()
{
    nextFrame = 0;
    nextInfo.reset();
}

std::unique_ptr<PTOptFrameBatch> PTOptFrameReader::NextBatch()
{
    if (nextFrame == frameCount) return nullptr;
    // Decoding is sequential; making frames from the decoded images is done on several threads.
    std::vector<std::unique_ptr<OvIndexedImage>> images;
    std::uint64_t batchBytes = 0;
    std::uint64_t claimedBytes = 0;
    while (nextFrame < frameCount) {
        const OvGIFFrameInfo& info = NextFrameInfo();
        const std::uint64_t frameBytes = OvGIFFile::FrameBytes(info.width, info.height);
        const bool fits = batchBytes + frameBytes + kFrameOverheadBytes <= kBatchBytes && file.MemoryFits(frameBytes);
        if (!images.empty() && !fits) break;
        // The reader claims the frame's pixels and refuses them when they do not fit even alone.
        images.push_back(file.ReadFrameImage());
        nextInfo.reset();
        ++nextFrame;
        batchBytes += frameBytes + kFrameOverheadBytes;
        claimedBytes += frameBytes;
    }
    std::vector<std::unique_ptr<OvGIFFrame>> frames(images.size());
    // Making a frame reads its own image only; the frame takes the decoded image over.
    ForEachInParallel(static_cast<std::uint32_t>(images.size()), threadCount, [&](std::uint32_t i) {
        frames[i] = OV_NEW(OvGIFFrame, std::move(images[i]));
        frames[i]->SetBackground(background);
    });
    auto animation = OV_NEW(OvAnimation);
    animation->SetSize(file.screenWidth, file.screenHeight);
    for (std::unique_ptr<OvGIFFrame>& frame : frames) animation->AppendFrame(std::move(frame), false);
    return std::make_unique<PTOptFrameBatch>(*this, std::move(animation), claimedBytes);
}
