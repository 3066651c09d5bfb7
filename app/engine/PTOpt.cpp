#include "PTOpt.h"

#include <functional>
#include <vector>

#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFRecode.h"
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

// The animation as one GIF stream in memory, its background index chosen for backgroundColor first.
std::vector<std::uint8_t> GIFStreamOf(OvAnimation& animation, OvColor backgroundColor)
{
    ChooseBackgroundIndex(animation, backgroundColor);
    OvGIFFile sink;
    sink.SetPath(kPTOptMeasuringName);
    WriteStream(sink, OvFile::ModeWrite | OvFile::ModeCount | OvFile::ModeKeep, 0, animation);
    return sink.TakeKeptBytes();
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
    uncodedStream.clear();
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
    if (options.dryRun) return result.writtenSize;
    // The re-pass has to beat the full pass's stream as the writer codes it.
    const PassResult rePass = RunPass(fileName, result.size, true, PassKind::re);
    const std::vector<std::uint8_t> uncoded = std::exchange(uncodedStream, {});
    if (rePass.outcome == PassOutcome::written) return rePass.writtenSize;
    return uncoded.empty() ? result.writtenSize : WriteCodedStream(fileName, uncoded, result.writtenSize);
}

std::uint32_t PTOpt::WriteCodedStream(const char* fileName, const std::vector<std::uint8_t>& uncoded, std::uint32_t writtenSize)
{
    std::vector<std::uint8_t> stream = RecodeGIFImageData(uncoded);
    try {
        ReplaceFile(fileName, &uncodedVersion, [&stream](PTOptRewrite& rewrite) { rewrite.Write(stream.data(), stream.size()); });
    } catch (OvErrorCode) {
        // The file keeps the stream as the writer coded it: optimized, only not as far.
        return writtenSize;
    }
    const auto size = static_cast<std::uint32_t>(stream.size());
    if (options.keepStream) keptStream = std::move(stream);
    return size;
}

std::uint32_t PTOpt::ReoptimizeGIFFile(const char* fileName, std::uint32_t sizeSoFar, bool backupDone)
{
    const PassResult result = RunPass(fileName, sizeSoFar, backupDone, PassKind::re);
    return result.outcome == PassOutcome::written ? result.writtenSize : sizeSoFar;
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
    return KeepStream(fileName, sizeSoFar, backupDone, kind, loadedVersion, std::move(measured.stream));
}

PTOpt::PassResult PTOpt::KeepStream(const char* fileName, std::uint32_t sizeSoFar, bool backupDone, PassKind kind,
                                    const PTOptFileStamp& loadedVersion, std::vector<std::uint8_t> stream)
{
    // Decided by the stream as the writer codes it, so that the coding changes only the LZW codes.
    const auto size = static_cast<std::uint32_t>(stream.size());
    if (size >= sizeSoFar) return {PassOutcome::noGain, size};
    // A full pass that is written is followed by the re-pass, which often replaces it: its stream is
    // coded the best way only once the re-pass has failed to (WriteCodedStream).
    // The lossless pass codes its stream the best way itself, before it checks it.
    const bool recode = options.coding == OvLZWCoding::best && kind != PassKind::lossless;
    const bool deferCoding = recode && !options.dryRun && kind == PassKind::full;
    if (recode && !deferCoding) stream = RecodeGIFImageData(stream);
    if (!options.dryRun) {
        if (!backupDone) host.MakeBackup(fileName);
        ReplaceFile(fileName, &loadedVersion, [&stream](PTOptRewrite& rewrite) { rewrite.Write(stream.data(), stream.size()); });
    }
    if (deferCoding) {
        uncodedVersion = PTOptFileStamp::Of(fileName);
        uncodedStream = stream;
    }
    const auto writtenSize = static_cast<std::uint32_t>(stream.size());
    if (options.keepStream) keptStream = std::move(stream);
    return {PassOutcome::written, size, writtenSize};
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
    return KeepStream(fileName, sizeSoFar, backupDone, kind, loadedVersion, GIFStreamOf(*animation, backgroundColor));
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
