#include "PTOptStreamedPass.h"

#include <deque>
#include <memory>
#include <optional>

#include "OvCode/OvErrorCode.h"
#include "PTOptFrameReader.h"
#include "PTOptFrames.h"
#include "PTOptHost.h"
#include "PTOptPalette.h"
#include "PTOptReorder.h"
#include "PTOptStreamWriter.h"

namespace {

// A pass's steps: what it works out before the first frame is written (Prepare), and the frames
// transformed a batch at a time (NextBatch, null after the last) but for the pixel-pair reordering,
// which every pass does last and which the writer runs frame by frame beside the encoding
// (LastStep). Errors of these stop the pass and leave the file as it is; errors of measuring pass on.
class StreamedSteps {
public:
    StreamedSteps(const char* fileName, const PTOptStreamedSettings& settings, PTOptHost& host)
        : fileName(fileName), settings(settings), host(host)
    {
    }
    virtual ~StreamedSteps() = default;

    virtual void Prepare() = 0;
    virtual std::unique_ptr<PTOptFrameBatch> NextBatch() = 0;
    // Tells the writer's failures (which pass on) from those of the step.
    struct LastStepFailed {};
    static void LastStep(OvGIFFrame& frame)
    {
        try {
            ReorderFramePixelPairs(frame);
        } catch (OvErrorCode) {
            throw LastStepFailed{};
        }
    }

    const PTOptFrameReader& Reader() const { return *reader; }
    const OvGIFGlobalInfo& Global() const { return *global; }

protected:
    // Opens the file; the global information loses its comments, which no pass writes back.
    void OpenFile()
    {
        reader = std::make_unique<PTOptFrameReader>(fileName, settings.memoryLimit, settings.threadCount);
        global = reader->GlobalInfo();
        global->DeleteComments();
        restoresBackground = reader->AnyFrameRestoresBackground();
    }

    // Each crop step reads the preference that allows it once, as it would over a whole animation.
    bool CropAllowed() const { return PTOptCropAllowed(reader->FrameCount(), host); }
    std::unique_ptr<PTOptCropper> NewCropper(bool cropAllowed) const
    {
        return std::make_unique<PTOptCropper>(reader->ScreenWidth(), reader->ScreenHeight(), cropAllowed, restoresBackground);
    }

    const char* fileName;
    const PTOptStreamedSettings& settings;
    PTOptHost& host;
    std::unique_ptr<PTOptFrameReader> reader;
    std::unique_ptr<OvGIFGlobalInfo> global;
    bool restoresBackground = false;
};

class FullPassSteps : public StreamedSteps {
public:
    using StreamedSteps::StreamedSteps;

    void Prepare() override
    {
        OpenFile();
        firstCropAllowed = CropAllowed();
        GatherPalette();
        global->hasColorTable = true;
        global->colorTable.Assign(*palette);
        merge = MergeGlobalColorTable(*global);
        ChooseBackgroundIndex(*global, reader->BackgroundColor());
        if (!allKept) {
            reader->Rewind();
            firstCrop = NewCropper(firstCropAllowed);
        }
        differencer = std::make_unique<PTOptDifferencer>(reader->ScreenWidth(), reader->ScreenHeight());
        secondCrop = NewCropper(CropAllowed());
    }

    std::unique_ptr<PTOptFrameBatch> NextBatch() override
    {
        std::unique_ptr<PTOptFrameBatch> batch = NextCroppedBatch();
        if (!batch) return nullptr;
        OvAnimation& frames = batch->Frames();
        const unsigned threads = settings.threadCount;
        RemapFramesToPalette(frames, *palette, threads);
        if (merge) RemapFrameIndices(frames, *merge, threads);
        differencer->DifferenceFrames(frames, threads);
        secondCrop->CropFrames(frames, threads);
        return batch;
    }

private:
    // Frames that a small file keeps from the first read to the second, so that it is decoded once.
    static constexpr std::uint64_t kKeptBytes = std::uint64_t(16) << 20;

    // The colors every frame uses once cropped and snapped, added in display order. The batches are
    // kept while they all fit in kKeptBytes and leave room under the memory limit.
    void GatherPalette()
    {
        firstCrop = NewCropper(firstCropAllowed);
        PTOptPaletteBuilder builder;
        std::uint64_t keptBytes = 0;
        bool keeping = true;
        while (!reader->AtEnd()) {
            // Frames that must be read come before frames kept only to save time.
            if (keeping && !reader->NextFrameFits()) keeping = false;
            if (!keeping) kept.clear();
            std::unique_ptr<PTOptFrameBatch> batch = CroppedBatch(reader->NextBatch());
            builder.AddFrames(batch->Frames(), settings.threadCount);
            keptBytes += batch->ClaimedBytes();
            keeping = keeping && keptBytes <= kKeptBytes;
            if (keeping) kept.push_back(std::move(batch));
        }
        if (!keeping) kept.clear();
        allKept = keeping;
        palette = builder.BuildPalette();
    }

    // The next frames cut and snapped as the first step of the pass does: kept from the first read, or
    // read again.
    std::unique_ptr<PTOptFrameBatch> NextCroppedBatch()
    {
        if (!allKept) return CroppedBatch(reader->NextBatch());
        if (kept.empty()) return nullptr;
        std::unique_ptr<PTOptFrameBatch> batch = std::move(kept.front());
        kept.pop_front();
        return batch;
    }

    std::unique_ptr<PTOptFrameBatch> CroppedBatch(std::unique_ptr<PTOptFrameBatch> batch) const
    {
        if (!batch) return nullptr;
        firstCrop->CropFrames(batch->Frames(), settings.threadCount);
        SnapFrameColorTables(batch->Frames());
        return batch;
    }

    bool firstCropAllowed = false;
    std::deque<std::unique_ptr<PTOptFrameBatch>> kept;
    bool allKept = false;
    std::unique_ptr<OvColorTable> palette;
    std::optional<PTOptIndexMap> merge;
    std::unique_ptr<PTOptCropper> firstCrop;
    std::unique_ptr<PTOptDifferencer> differencer;
    std::unique_ptr<PTOptCropper> secondCrop;
};

class RePassSteps : public StreamedSteps {
public:
    using StreamedSteps::StreamedSteps;

    void Prepare() override
    {
        OpenFile();
        crop = NewCropper(CropAllowed());
        ChooseBackgroundIndex(*global, reader->BackgroundColor());
    }

    std::unique_ptr<PTOptFrameBatch> NextBatch() override
    {
        std::unique_ptr<PTOptFrameBatch> batch = reader->NextBatch();
        if (!batch) return nullptr;
        crop->CropFrames(batch->Frames(), settings.threadCount);
        return batch;
    }

private:
    std::unique_ptr<PTOptCropper> crop;
};

// Runs one of the steps; false when it threw.
template <class Step>
bool Succeeds(Step step)
{
    try {
        step();
    } catch (OvErrorCode) {
        return false;
    }
    return true;
}

PTOptStreamedResult Measure(StreamedSteps& steps, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings)
{
    if (!Succeeds([&steps] { steps.Prepare(); })) return {};
    OvGIFFile sink;
    sink.SetPath(kPTOptMeasuringName);
    const PTOptFrameReader& reader = steps.Reader();
    PTOptStreamWriter writer(sink, OvFile::ModeWrite | OvFile::ModeCount | OvFile::ModeKeep, 0, reader.ScreenWidth(),
                             reader.ScreenHeight(), steps.Global(), reader.FrameCount(), settings.threadCount);
    for (;;) {
        std::unique_ptr<PTOptFrameBatch> batch;
        if (!Succeeds([&steps, &batch] { batch = steps.NextBatch(); })) return {};
        if (!batch) break;
        try {
            writer.Append(batch->Frames(), StreamedSteps::LastStep);
        } catch (StreamedSteps::LastStepFailed) {
            return {};
        }
        // The rest of the frames can only make the stream longer.
        if (writer.Size() >= sizeToBeat) return {PTOptStreamedResult::tooLarge, {}};
    }
    writer.Finish();
    return {PTOptStreamedResult::measured, sink.TakeKeptBytes()};
}

}  // namespace

PTOptStreamedResult MeasureFullPassStreamed(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings,
                                            PTOptHost& host)
{
    FullPassSteps steps(fileName, settings, host);
    return Measure(steps, sizeToBeat, settings);
}

PTOptStreamedResult MeasureRePassStreamed(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings,
                                          PTOptHost& host)
{
    RePassSteps steps(fileName, settings, host);
    return Measure(steps, sizeToBeat, settings);
}
