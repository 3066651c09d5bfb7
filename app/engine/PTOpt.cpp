#include "PTOpt.h"

#include <functional>
#include <vector>

#include "OvCode/OvGIFFile.h"
#include "OvCode/OvNew.h"
#include "PTOptAccess.h"
#include "PTOptFrameReader.h"
#include "PTOptFrames.h"
#include "PTOptHost.h"
#include "PTOptLossless.h"
#include "PTOptPalette.h"
#include "PTOptReorder.h"
#include "PTOptRewrite.h"
#include "PTOptStreamWriter.h"
#include "PTOptStreamedPass.h"

namespace {

OvColor FirstFrameBackground(const OvAnimation& animation)
{
    return GIFFrameAt(animation, 0).GetBackground();
}

// Reads every frame a batch at a time and keeps every batch, and with it its claim on the memory
// limit, until the last frame is read: here the limit bounds the whole decoded animation.
std::unique_ptr<OvAnimation> ReadAnimation(const char* fileName, std::uint64_t memoryLimit, unsigned threadCount)
{
    PTOptFrameReader reader(fileName, memoryLimit, threadCount);
    std::vector<std::unique_ptr<PTOptFrameBatch>> batches;
    while (std::unique_ptr<PTOptFrameBatch> batch = reader.NextBatch()) batches.push_back(std::move(batch));
    auto animation = OV_NEW(OvAnimation);
    animation->SetSize(reader.ScreenWidth(), reader.ScreenHeight());
    for (const std::unique_ptr<PTOptFrameBatch>& batch : batches) {
        // Taken from the end, so that no list is renumbered; appended in display order.
        OvAnimation& frames = batch->Frames();
        std::vector<std::unique_ptr<OvImage>> taken;
        while (frames.Count() > 0) taken.push_back(frames.DetachFrame(frames.Count() - 1));
        for (auto frame = taken.rbegin(); frame != taken.rend(); ++frame) animation->AppendFrame(std::move(*frame), false);
    }
    animation->SetGlobalInfo(reader.GlobalInfo());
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
    if (options.lossless) {
        const PassResult result = RunPass(fileName, fileSize, false, PassKind::lossless);
        return result.outcome == PassOutcome::written ? result.size : fileSize;
    }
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
    if (options.straightforward && kind != PassKind::lossless) {
        return RunPassInMemory(fileName, sizeSoFar, backupDone, kind, loadedVersion);
    }
    PTOptStreamedResult measured = MeasurePass(fileName, sizeSoFar, kind);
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

PTOptStreamedResult PTOpt::MeasurePass(const char* fileName, std::uint32_t sizeSoFar, PassKind kind)
{
    const PTOptStreamedSettings settings{options.memoryLimit, options.frameThreads};
    switch (kind) {
    case PassKind::full: return MeasureFullPassStreamed(fileName, sizeSoFar, settings, host);
    case PassKind::re: return MeasureRePassStreamed(fileName, sizeSoFar, settings, host);
    case PassKind::lossless: break;
    }
    return MeasureLosslessStreamed(fileName, sizeSoFar, settings);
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
