#include "PTOptLossless.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFRecode.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFQuality.h"
#include "OvCode/OvGIFScreen.h"
#include "OvCode/OvIndexedImage.h"
#include "PTOptLosslessFrame.h"
#include "PTOptLosslessScreen.h"
#include "PTOptParallel.h"
#include "PTOptStreamWriter.h"

namespace {

// Screens held at once: the original's (and the area its restoring frame saves), what it shows
// after this frame and after the next, and what the new stream shows.
constexpr std::uint64_t kScreensHeld = 5;
// Planned frames held before they are encoded together: a pixel takes its color and its need.
constexpr std::uint64_t kBatchBytes = std::uint64_t(8) << 20;
constexpr std::uint64_t kPlannedPixelBytes = sizeof(PTOptScreenPixel) + sizeof(PTOptPixelNeed);
constexpr std::uint8_t kOpaque = 0xFF;

PTOptScreenPixel ScreenPixelOf(const OvColor& color)
{
    const std::uint8_t bytes[] = {color.red, color.green, color.blue, kOpaque};
    PTOptScreenPixel pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

void OpenGIF(OvGIFFile& file, const char* fileName, std::uint64_t memoryLimit)
{
    file.SetPath(fileName);
    file.SetMemoryLimit(memoryLimit);
    file.Open(OvFile::ModeRead, 1, 0);
    if (!OvGIFFile::TestGIFHeader(file)) throw OV_ERROR(errNotGIF);
}

// Adds the colors image shows on a screen of width by height to palette; false when they do not fit.
bool AddShownColors(const OvIndexedImage& image, const OvGIFFrameInfo& info, std::uint32_t width, std::uint32_t height,
                    PTOptLosslessPalette& palette)
{
    bool used[256] = {};
    const OvPixelLock lock(image);
    const bool transparency = info.hasControl && info.hasTransparency;
    const std::uint32_t rows = std::min<std::uint32_t>(image.GetHeight(), height > info.top ? height - info.top : 0);
    const std::uint32_t columns = std::min<std::uint32_t>(image.GetWidth(), width > info.left ? width - info.left : 0);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = lock.Row(y);
        for (std::uint32_t x = 0; x < columns; ++x) used[row[x]] = true;
    }
    if (transparency) used[info.transparentIndex] = false;
    for (std::uint32_t index = 0; index < 256; ++index) {
        if (used[index] && !palette.Add(ScreenPixelOf(image.GetColorTable().ColorOrBlack(index)))) return false;
    }
    return true;
}

// What the new stream takes from the file before its frames: the global fields, and one palette of
// every color the frames show, none when there are more than 256.
struct SourceFacts {
    std::unique_ptr<OvGIFGlobalInfo> global;
    std::optional<PTOptLosslessPalette> palette;
};

SourceFacts ReadSourceFacts(const char* fileName, std::uint64_t memoryLimit)
{
    OvGIFFile file;
    OpenGIF(file, fileName, memoryLimit);
    SourceFacts facts;
    facts.global.reset(dynamic_cast<OvGIFGlobalInfo*>(file.GetGlobalInfo().release()));
    if (!facts.global) throw OV_ERROR(errBadData);
    facts.palette.emplace();
    for (std::uint32_t frame = 0; frame < file.GetFrameCount() && facts.palette; ++frame) {
        file.SeekFrame(frame);
        file.ReadFrameInfo();
        const std::unique_ptr<OvIndexedImage> image = file.ReadFrameImage();
        const auto* info = dynamic_cast<const OvGIFFrameInfo*>(image->GetInfo());
        if (!info) throw OV_ERROR(errBadData);
        if (!AddShownColors(*image, *info, file.screenWidth, file.screenHeight, *facts.palette)) facts.palette.reset();
        file.ReleaseMemory(OvGIFFile::FrameBytes(image->GetWidth(), image->GetHeight()));
    }
    // A file that shows nothing still needs a color for a table to be written.
    if (facts.palette && facts.palette->Count() == 0) facts.palette->Add(ScreenPixelOf(OvColor{}));
    return facts;
}

// The new stream's global fields: the file's loop count and pixel aspect, the palette as global table.
std::unique_ptr<OvGIFGlobalInfo> NewGlobalInfo(const OvGIFGlobalInfo& source, const std::optional<PTOptLosslessPalette>& palette)
{
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->hasLoopCount = source.hasLoopCount;
    global->loopCount = source.loopCount;
    global->aspectRatio = source.aspectRatio;
    global->colorResolution = source.colorResolution != 0 ? source.colorResolution : 8;
    global->hasColorTable = palette.has_value();
    if (global->hasColorTable) global->colorTable.Assign(palette->Table());
    return global;
}

void CopyScreen(const OvGIFScreen& screen, PTOptScreen& copy)
{
    const std::vector<std::uint8_t>& pixels = screen.Pixels();
    std::memcpy(copy.data(), pixels.data(), pixels.size());
}

// The frames planned so far, encoded on several threads and written in order.
class PlannedBatch {
public:
    PlannedBatch(PTOptStreamWriter& writer, const std::optional<PTOptLosslessPalette>& palette, unsigned threadCount)
        : writer(writer), palette(palette ? &*palette : nullptr), threadCount(threadCount)
    {
    }

    void Add(PTOptPlannedFrame frame)
    {
        bytes += frame.colors.size() * kPlannedPixelBytes;
        frames.push_back(std::move(frame));
    }
    bool Full() const { return bytes >= kBatchBytes; }

    void Write()
    {
        std::vector<PTOptEncodedFrame> encoded(frames.size());
        ForEachInParallel(static_cast<std::uint32_t>(frames.size()), threadCount,
                          [&](std::uint32_t i) { encoded[i] = EncodeLosslessFrame(frames[i], palette); });
        for (const PTOptEncodedFrame& frame : encoded) writer.AppendEncoded(frame.info, frame.imageData);
        frames.clear();
        bytes = 0;
    }

private:
    PTOptStreamWriter& writer;
    const PTOptLosslessPalette* palette;
    unsigned threadCount;
    std::vector<PTOptPlannedFrame> frames;
    std::uint64_t bytes = 0;
};

// The new stream, or none when it reaches sizeToBeat bytes.
std::optional<std::vector<std::uint8_t>> BuildStream(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings)
{
    const SourceFacts facts = ReadSourceFacts(fileName, settings.memoryLimit);
    OvGIFScreen original(fileName, 0, settings.memoryLimit);
    const std::uint64_t screenPixels = std::uint64_t(original.Width()) * original.Height();
    if (original.FrameCount() == 0 || screenPixels == 0) throw OV_ERROR(errBadData);
    if (screenPixels * sizeof(PTOptScreenPixel) * kScreensHeld > settings.memoryLimit) throw OV_ERROR(errOutOfMemory);

    OvGIFFile sink;
    sink.SetPath(kPTOptMeasuringName);
    PTOptStreamWriter writer(sink, OvFile::ModeWrite | OvFile::ModeCount | OvFile::ModeKeep, 0, original.Width(), original.Height(),
                             *NewGlobalInfo(*facts.global, facts.palette), original.FrameCount(), settings.threadCount);
    PlannedBatch batch(writer, facts.palette, settings.threadCount);
    PTOptLosslessScreen screen(original.Width(), original.Height());
    PTOptScreen target(screenPixels);
    PTOptScreen next(screenPixels);
    original.NextFrame();
    CopyScreen(original, target);
    for (bool more = true; more;) {
        const std::uint16_t delay = original.Delay();
        more = original.NextFrame();
        if (more) CopyScreen(original, next);
        batch.Add(screen.Plan(target, more ? &next : nullptr, delay));
        std::swap(target, next);
        if (!batch.Full() && more) continue;
        batch.Write();
        // The rest of the frames can only make the stream longer.
        if (writer.Size() >= sizeToBeat) return std::nullopt;
    }
    writer.Finish();
    return sink.TakeKeptBytes();
}

// A temporary file that is gone when closed.
struct TemporaryFile {
    std::FILE* file = std::tmpfile();
    ~TemporaryFile()
    {
        if (file) std::fclose(file);
    }
};

}  // namespace

PTOptStreamedResult MeasureLosslessStreamed(const char* fileName, std::uint32_t sizeToBeat, const PTOptStreamedSettings& settings)
{
    std::optional<std::vector<std::uint8_t>> stream;
    try {
        stream = BuildStream(fileName, sizeToBeat, settings);
        // Coded the best way before the check, so that the check covers the stream kept.
        if (stream) stream = RecodeGIFImageData(*stream);
    } catch (OvErrorCode) {
        return {};
    }
    if (!stream) return {PTOptStreamedResult::tooLarge, {}};
    // A fault in the pass must never cost a pixel: the file is then kept as it is.
    if (!ShowsSameAsOriginal(fileName, *stream, settings.memoryLimit)) return {};
    return {PTOptStreamedResult::measured, std::move(*stream)};
}

bool ShowsSameAsOriginal(const char* fileName, const std::vector<std::uint8_t>& stream, std::uint64_t memoryLimit)
{
    const TemporaryFile copy;
    if (!copy.file || std::fwrite(stream.data(), 1, stream.size(), copy.file) != stream.size() || std::fflush(copy.file) != 0) {
        return false;
    }
    std::rewind(copy.file);
    try {
        OvGIFScreen original(fileName, 0, memoryLimit);
        OvGIFScreen written("lossless stream", fileno(copy.file), memoryLimit);
        const OvGIFQuality quality = CompareGIFScreens(original, written);
        return quality.comparable && quality.visibilityChanges == 0 && std::isinf(quality.worstPSNR);
    } catch (OvErrorCode) {
        return false;
    }
}
