#include "PTOpt.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "OvCode/OvGIFFile.h"
#include "OvCode/OvNew.h"
#include "PTOptAccess.h"
#include "PTOptFrameReader.h"
#include "PTOptFrames.h"
#include "PTOptHost.h"
#include "PTOptPalette.h"
#include "PTOptParallel.h"
#include "PTOptReorder.h"
#include "PTOptRewrite.h"
#include "PTOptStreamWriter.h"
#include "PTOptStreamedPass.h"

namespace {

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
    const OvColor background = PTOptBackgroundColorOf(static_cast<const OvGIFGlobalInfo&>(*globalInfo));
    animation->SetSize(file.screenWidth, file.screenHeight);
    file.SeekFrame(0);
    ReadFrames(file, *animation, background, threadCount);
    animation->SetGlobalInfo(file.GetGlobalInfo());
    file.Close();
    if (animation->Count() == 0) return nullptr;
    return animation;
}

// Writes the animation as one GIF stream into file, opened with mode on the descriptor handle (none
// for a counting sink; the caller keeps it).
void WriteStream(OvGIFFile& file, std::uint16_t mode, std::int32_t handle, OvAnimation& animation)
{
    PTOptStreamWriter writer(file, mode, handle, animation.GetWidth(), animation.GetHeight(), GIFGlobalInfoOf(animation),
                             animation.Count(), 1);
    writer.Append(animation);
    writer.Finish();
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
    if (!fileName) {
        OvGIFFile sink;
        sink.SetPath(kPTOptMeasuringName);
        WriteStream(sink, OvFile::ModeWrite | OvFile::ModeCount, 0, animation);
        return sink.Size();
    }
    ReplaceFile(fileName, loadedVersion, [&animation](PTOptRewrite& rewrite) {
        OvGIFFile file;
        WriteStream(file, OvFile::ModeWrite, rewrite.TempHandle(), animation);
    });
    return 0;
}

void DropComments(OvAnimation& animation)
{
    GIFGlobalInfoOf(animation).DeleteComments();
}

std::uint32_t PTOpt::OptimizeGIFFile(const char* fileName, std::uint32_t fileSize)
{
    keptStream.clear();
    const PassResult result = RunPass(fileName, fileSize, false, PassKind::full);
    switch (result.outcome) {
    case PassOutcome::stopped: return fileSize;
    case PassOutcome::noGain: return ReoptimizeGIFFile(fileName, fileSize, false);
    case PassOutcome::written: break;
    }
    return options.dryRun ? result.size : ReoptimizeGIFFile(fileName, result.size, true);
}

std::uint32_t PTOpt::ReoptimizeGIFFile(const char* fileName, std::uint32_t sizeSoFar, bool backupDone)
{
    const PassResult result = RunPass(fileName, sizeSoFar, backupDone, PassKind::re);
    return result.outcome == PassOutcome::written ? result.size : sizeSoFar;
}

PTOpt::PassResult PTOpt::RunPass(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassKind kind)
{
    // The version measured is the only one the pass may replace.
    const PTOptFileStamp loadedVersion = PTOptFileStamp::Of(fileName);
    if (options.straightforward) return RunPassInMemory(fileName, sizeSoFar, backupDone, kind, loadedVersion);
    const PTOptStreamedSettings settings{options.memoryLimit, options.frameThreads};
    PTOptStreamedResult measured = kind == PassKind::full ? MeasureFullPassStreamed(fileName, sizeSoFar, settings, host)
                                                                : MeasureRePassStreamed(fileName, sizeSoFar, settings, host);
    switch (measured.outcome) {
    case PTOptStreamedResult::stopped: return {PassOutcome::stopped, 0};
    case PTOptStreamedResult::tooLarge: return {PassOutcome::noGain, 0};
    case PTOptStreamedResult::measured: break;
    }
    const auto size = static_cast<std::uint32_t>(measured.stream.size());
    if (size >= sizeSoFar) return {PassOutcome::noGain, size};
    if (!options.dryRun) {
        if (!backupDone) host.MakeBackup(fileName);
        ReplaceFile(fileName, &loadedVersion,
                    [&measured](PTOptRewrite& rewrite) { rewrite.Write(measured.stream.data(), measured.stream.size()); });
    }
    if (options.keepStream) keptStream = std::move(measured.stream);
    return {PassOutcome::written, size};
}

PTOpt::PassResult PTOpt::RunPassInMemory(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassKind kind,
                                         const PTOptFileStamp& loadedVersion)
{
    // The pass's animation lives until the pass returns, so the next pass loads the file afresh.
    const std::unique_ptr<OvAnimation> animation = LoadGIFAnimation(fileName, options.memoryLimit, 1);
    if (!animation) return {PassOutcome::stopped, 0};
    const OvColor backgroundColor = FirstFrameBackground(*animation);
    DropComments(*animation);
    try {
        if (kind == PassKind::full) {
            RunFullPassSteps(*animation, backgroundColor);
        } else {
            RunRePassSteps(*animation, backgroundColor);
        }
    } catch (OvErrorCode) {
        // A transformation that fails is no gain: the file stays as it is.
        return {PassOutcome::stopped, 0};
    }
    const std::uint32_t size = WriteGIFAnimation(nullptr, *animation, backgroundColor);
    if (size >= sizeSoFar) return {PassOutcome::noGain, size};
    if (!options.dryRun) {
        if (!backupDone) host.MakeBackup(fileName);
        WriteGIFAnimation(fileName, *animation, backgroundColor, &loadedVersion);
    }
    return {PassOutcome::written, size};
}

void PTOpt::RunFullPassSteps(OvAnimation& animation, OvColor backgroundColor)
{
    CropFrames(animation, host, 1);
    SnapFrameColorTables(animation);
    UnifyPalette(animation, 1);
    MergeDuplicateGlobalColors(animation, 1);
    DifferenceFrames(animation, 1);
    CropFrames(animation, host, 1);
    ChooseBackgroundIndex(animation, backgroundColor);
    ReorderFramePixelPairs(animation, 1, true);
}

void PTOpt::RunRePassSteps(OvAnimation& animation, OvColor backgroundColor)
{
    CropFrames(animation, host, 1);
    ChooseBackgroundIndex(animation, backgroundColor);
    ReorderFramePixelPairs(animation, 1, true);
}
