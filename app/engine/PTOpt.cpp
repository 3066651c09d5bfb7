#include "PTOpt.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "OvCode/OvGIFFile.h"
#include "OvCode/OvNew.h"
#include "PTOptAccess.h"
#include "PTOptFrames.h"
#include "PTOptHost.h"
#include "PTOptPalette.h"
#include "PTOptParallel.h"
#include "PTOptReorder.h"
#include "PTOptRewrite.h"

namespace {

// The name of the counting sink; nothing of that name is opened on disk.
constexpr const char* kMeasuringName = "C:\\TEMP.GIF";

OvColor BackgroundColorOf(const OvGIFGlobalInfo& info)
{
    if (info.hasColorTable && info.colorCount > info.backgroundIndex)
        return info.colorTable.ColorOrBlack(info.backgroundIndex);
    return OvColor{};
}

OvColor FirstFrameBackground(const OvAnimation& animation)
{
    return GIFFrameAt(animation, 0).GetBackground();
}

// Reads every frame and appends it to the animation with the background color. The frames are made
// from their decoded images on up to threadCount threads, a few images per thread at a time, so that
// only a few decoded images wait beside the frames made from them.
void ReadFrames(OvGIFFile& file, OvAnimation& animation, OvColor background, unsigned threadCount)
{
    constexpr std::uint32_t kImagesPerThread = 4;
    const std::uint32_t batchSize = kImagesPerThread * PTOptThreadCount(threadCount);
    const std::uint32_t frameCount = file.GetFrameCount();
    std::vector<std::unique_ptr<OvIndexedImage>> images;
    std::vector<std::unique_ptr<OvGIFFrame>> frames;
    for (std::uint32_t first = 0; first < frameCount; first += batchSize) {
        images.clear();
        for (std::uint32_t i = first; i < std::min(frameCount, first + batchSize); ++i) images.push_back(file.ReadNextFrame());
        frames.resize(images.size());
        // Making a frame reads its own image only.
        ForEachInParallel(static_cast<std::uint32_t>(images.size()), threadCount, [&](std::uint32_t i) {
            frames[i] = OV_NEW(OvGIFFrame, *images[i]);
            frames[i]->SetBackground(background);
        });
        for (std::unique_ptr<OvGIFFrame>& frame : frames) animation.AppendFrame(std::move(frame), false);
    }
}

std::unique_ptr<OvAnimation> ReadAnimation(const char* fileName, std::uint64_t memoryLimit, unsigned threadCount)
{
    auto animation = OV_NEW(OvAnimation);
    OvGIFFile file;
    file.SetPath(fileName);
    file.SetMemoryLimit(memoryLimit);
    file.Open(OvFile::ModeRead, 1, 0);
    if (!OvGIFFile::TestGIFHeader(file)) throw OV_ERROR(errNotGIF);
    // The frame differencing models the whole logical screen; a tiny frame on a huge declared
    // screen must be refused here, before the frames are decoded, not when that model is made.
    file.ClaimMemory(OvGIFFile::FrameBytes(file.screenWidth, file.screenHeight));
    const std::unique_ptr<OvImgFmtGlobalInfo> globalInfo = file.GetGlobalInfo();
    if (!globalInfo) throw OV_ERROR(errOutOfMemory);
    const OvColor background = BackgroundColorOf(static_cast<const OvGIFGlobalInfo&>(*globalInfo));
    animation->SetSize(file.screenWidth, file.screenHeight);
    file.SeekFrame(0);
    ReadFrames(file, *animation, background, threadCount);
    animation->SetGlobalInfo(file.GetGlobalInfo());
    file.Close();
    if (animation->Count() == 0) return nullptr;
    return animation;
}

void PrepareFrameForWriting(OvGIFFrame& frame)
{
    OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
    if (info.delay != 0 || info.disposal != 0 || info.hasTransparency) info.hasControl = true;
    if (frame.HasTransparency()) frame.AssignTransparentIndex(false);
}

// Every frame prepared for writing and its image data encoded, on up to threadCount threads.
// Preparing and encoding a frame read and change that frame only.
std::vector<std::vector<std::uint8_t>> PrepareAndEncodeFrames(OvAnimation& animation, unsigned threadCount)
{
    std::vector<std::vector<std::uint8_t>> imageData(animation.Count());
    ForEachInParallel(animation.Count(), threadCount, [&](std::uint32_t i) {
        OvGIFFrame& frame = GIFFrameAt(animation, i);
        PrepareFrameForWriting(frame);
        imageData[i] = OvGIFFile::EncodeImageData(frame.GetImage(), GIFFrameInfoOf(frame));
    });
    return imageData;
}

// Writes the animation as one GIF stream into file, opened with mode on the descriptor handle (none
// for a counting sink; the caller keeps it), its frames encoded on up to threadCount threads first
// and written in order.
void WriteStream(OvGIFFile& file, std::uint16_t mode, std::int32_t handle, OvAnimation& animation, unsigned threadCount)
{
    file.SetScreenSize(animation.GetWidth(), animation.GetHeight());
    file.SetGlobalInfo(GIFGlobalInfoOf(animation).Clone());
    file.SetFrameCount(animation.Count());
    file.Open(mode, 0, handle);
    const std::vector<std::vector<std::uint8_t>> imageData = PrepareAndEncodeFrames(animation, threadCount);
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        file.WriteEncodedFrame(GIFFrameInfoOf(GIFFrameAt(animation, i)), imageData[i]);
    }
    file.Close();
}

// Measures the stream in the counting sink; with keptStream, the sink keeps the stream there too.
std::uint32_t MeasureStream(OvAnimation& animation, unsigned threadCount, std::vector<std::uint8_t>* keptStream)
{
    OvGIFFile sink;
    sink.SetPath(kMeasuringName);
    const std::uint16_t keep = keptStream ? OvFile::ModeKeep : 0;
    WriteStream(sink, OvFile::ModeWrite | OvFile::ModeCount | keep, 0, animation, threadCount);
    if (keptStream) *keptStream = sink.TakeKeptBytes();
    return sink.Size();
}

// Puts content in the file's place through PTOptRewrite (see WriteGIFAnimation for loadedVersion).
void ReplaceFile(const char* fileName, const PTOptFileStamp* loadedVersion,
                 const std::function<void(PTOptRewrite& rewrite)>& writeContent)
{
    PTOptRewrite rewrite(fileName, loadedVersion);
    writeContent(rewrite);
    rewrite.Commit();
}

}  // namespace

std::unique_ptr<OvAnimation> LoadGIFAnimation(const char* fileName, std::uint64_t memoryLimit, unsigned threadCount)
{
    try {
        return ReadAnimation(fileName, memoryLimit, threadCount);
    } catch (OvErrorCode) {
        return nullptr;
    }
}

std::uint32_t WriteGIFAnimation(const char* fileName, OvAnimation& animation, OvColor backgroundColor,
                                const PTOptFileStamp* loadedVersion)
{
    ChooseBackgroundIndex(animation, backgroundColor);
    if (!fileName) return MeasureStream(animation, 1, nullptr);
    ReplaceFile(fileName, loadedVersion, [&animation](PTOptRewrite& rewrite) {
        OvGIFFile file;
        WriteStream(file, OvFile::ModeWrite, rewrite.TempHandle(), animation, 1);
    });
    return 0;
}

void DropComments(OvAnimation& animation)
{
    GIFGlobalInfoOf(animation).DeleteComments();
}

void ReorderFramePixelPairs(OvAnimation& animation, unsigned threadCount, bool straightforward)
{
    // Each frame's reordering reads and changes that frame's pixels only.
    ForEachInParallel(animation.Count(), straightforward ? 1 : threadCount, [&animation, straightforward](std::uint32_t i) {
        OvGIFFrame& frame = GIFFrameAt(animation, i);
        const std::optional<std::uint8_t> transparentIndex =
            frame.HasTransparency() ? std::optional(frame.GetTransparentIndex()) : std::nullopt;
        if (straightforward) {
            ReorderPixelPairsByFullEstimate(frame.GetImage(), transparentIndex);
        } else if (transparentIndex) {
            ReorderPixelPairsKeeping(frame.GetImage(), *transparentIndex);
        } else {
            ReorderPixelPairs(frame.GetImage());
        }
    });
}

std::uint32_t PTOpt::OptimizeGIFFile(const char* fileName, std::uint32_t fileSize)
{
    const PassResult result = RunPass(fileName, fileSize, false, &PTOpt::RunFullPassSteps);
    switch (result.outcome) {
    case PassOutcome::stopped: return fileSize;
    case PassOutcome::noGain: return ReoptimizeGIFFile(fileName, fileSize, false);
    case PassOutcome::written: break;
    }
    return options.dryRun ? result.size : ReoptimizeGIFFile(fileName, result.size, true);
}

std::uint32_t PTOpt::ReoptimizeGIFFile(const char* fileName, std::uint32_t sizeSoFar, bool backupDone)
{
    const PassResult result = RunPass(fileName, sizeSoFar, backupDone, &PTOpt::RunRePassSteps);
    return result.outcome == PassOutcome::written ? result.size : sizeSoFar;
}

PTOpt::PassResult PTOpt::RunPass(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassSteps steps)
{
    // The pass's animation lives until the pass returns, so the next pass loads the file afresh.
    // The version loaded is the only one the pass may replace.
    const PTOptFileStamp loadedVersion = PTOptFileStamp::Of(fileName);
    const std::unique_ptr<OvAnimation> animation = LoadGIFAnimation(fileName, options.memoryLimit, FrameThreads());
    if (!animation) return {PassOutcome::stopped, 0};
    const OvColor backgroundColor = FirstFrameBackground(*animation);
    DropComments(*animation);
    try {
        (this->*steps)(*animation, backgroundColor);
    } catch (OvErrorCode) {
        // A transformation that fails is no gain: the file stays as it is.
        return {PassOutcome::stopped, 0};
    }
    std::vector<std::uint8_t> stream;
    const std::uint32_t size = Measure(*animation, backgroundColor, stream);
    if (size >= sizeSoFar) return {PassOutcome::noGain, size};
    Replace(fileName, *animation, backgroundColor, backupDone, loadedVersion, stream);
    return {PassOutcome::written, size};
}

void PTOpt::RunFullPassSteps(OvAnimation& animation, OvColor backgroundColor)
{
    CropFrames(animation, host, FrameThreads());
    SnapFrameColorTables(animation);
    UnifyPalette(animation, FrameThreads());
    MergeDuplicateGlobalColors(animation, FrameThreads());
    DifferenceFrames(animation, FrameThreads());
    CropFrames(animation, host, FrameThreads());
    ChooseBackgroundIndex(animation, backgroundColor);
    ReorderFramePixelPairs(animation, FrameThreads(), options.straightforward);
}

void PTOpt::RunRePassSteps(OvAnimation& animation, OvColor backgroundColor)
{
    CropFrames(animation, host, FrameThreads());
    ChooseBackgroundIndex(animation, backgroundColor);
    ReorderFramePixelPairs(animation, FrameThreads(), options.straightforward);
}

std::uint32_t PTOpt::Measure(OvAnimation& animation, OvColor backgroundColor, std::vector<std::uint8_t>& stream) const
{
    if (options.straightforward) return WriteGIFAnimation(nullptr, animation, backgroundColor);
    ChooseBackgroundIndex(animation, backgroundColor);
    return MeasureStream(animation, FrameThreads(), &stream);
}

void PTOpt::Replace(const char* fileName, OvAnimation& animation, OvColor backgroundColor, bool backupDone,
                    const PTOptFileStamp& loadedVersion, const std::vector<std::uint8_t>& stream)
{
    if (options.dryRun) return;
    if (!backupDone) host.MakeBackup(fileName);
    if (options.straightforward) {
        WriteGIFAnimation(fileName, animation, backgroundColor, &loadedVersion);
        return;
    }
    // Writing the animation again would choose the same background index and prepare every frame
    // as it stands already (the transparent pick of a prepared frame is that frame's transparent
    // index again, and filling it in changes no pixel), so the file gets the measured stream.
    ReplaceFile(fileName, &loadedVersion, [&stream](PTOptRewrite& rewrite) { rewrite.Write(stream.data(), stream.size()); });
}
