// Quantizer, entry selector, inverse color map and remap task on the largest frames of the corpus.
// Frames are decoded with giflib so the benchmarks do not depend on our own reader.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvMakeInvColorMap.h"
#include "OvCode/OvQuantOctree.h"
#include "OvCode/OvQuantRemap.h"
#include "OvCode/OvQuantSelector.h"
#include "OvCode/OvRGBImage.h"

namespace {

// The three frames with the most pixels in the corpus are measured. Ties in pixel count are broken
// by name, so the same frames are chosen on every run.
constexpr std::size_t kFramesMeasured = 3;

// indexed is the frame as giflib decoded it. rgb is its 24-bit copy, which stays null until
// LargestCorpusFrames converts the kept frames.
struct CorpusFrame {
    std::string name;
    std::shared_ptr<OvIndexedImage> indexed;
    std::shared_ptr<OvRGBImage> rgb;
};

// Closes giflib read handles through DGifCloseFile when the owning unique_ptr is destroyed. The
// close error code is dropped.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::uint64_t PixelCount(const SavedImage& image)
{
    // Both sides are widened to 64 bits before they are multiplied.
    return std::uint64_t(image.ImageDesc.Width) * std::uint64_t(image.ImageDesc.Height);
}

std::unique_ptr<OvRGBImage> ToRGB(const OvIndexedImage& indexed)
{
    // Copies the whole indexed frame into a new 24-bit image of the same size. The copy goes
    // through the destination's locked base and its own row stride.
    auto rgb = std::make_unique<OvRGBImage>(indexed.GetWidth(), indexed.GetHeight());
    const OvPixelLock lock(*rgb);
    indexed.ReadRGB(OvRect{0, 0, indexed.GetHeight(), indexed.GetWidth()}, 0, 0, rgb->GetRowBytes(), 3, 0, 1, 2,
                    lock.Base());
    return rgb;
}

// The largest frame of one file, or nothing when giflib cannot read it.
std::unique_ptr<OvIndexedImage> LargestFrame(const std::filesystem::path& path)
{
    int error = 0;
    const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount == 0) return nullptr;
    const SavedImage* frames = gif->SavedImages;
    // max_element keeps the first of several frames with equal pixel counts.
    const SavedImage& frame = *std::max_element(frames, frames + gif->ImageCount,
                                                [](const SavedImage& a, const SavedImage& b) { return PixelCount(a) < PixelCount(b); });
    // A frame's local table is used first, then the global one. A file with neither table, or
    // whose chosen frame has no pixels, is skipped.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!map || PixelCount(frame) == 0) return nullptr;
    OvColorTable table(static_cast<std::uint32_t>(map->ColorCount));
    for (int i = 0; i < map->ColorCount; ++i)
        table.SetColor(i, {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    auto image = std::make_unique<OvIndexedImage>(frame.ImageDesc.Width, frame.ImageDesc.Height, &table);
    const OvPixelLock lock(*image);
    // giflib's RasterBits holds width times height index bytes. They are copied into the image
    // base in a single block.
    std::memcpy(lock.Base(), frame.RasterBits, PixelCount(frame));
    return image;
}

// The corpus beside the repository, or the folder named by the environment variable
// VARIVEZ_CORPUS_DIR (a worktree does not lie beside the corpus).
std::filesystem::path CorpusDir()
{
    const char* overridden = std::getenv("VARIVEZ_CORPUS_DIR");
    return overridden ? overridden : VARIVEZ_CORPUS_DIR;
}

// Each .gif file is opened and its largest frame kept; unreadable files drop out here. The frames
// are then ranked by pixel area. Only the frames that survive the cut get their RGB copy made.
std::vector<CorpusFrame> LargestCorpusFrames()
{
    std::vector<CorpusFrame> frames;
    const std::filesystem::path corpus = CorpusDir();
    if (!std::filesystem::exists(corpus)) return frames;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".gif") continue;
        std::unique_ptr<OvIndexedImage> image = LargestFrame(entry.path());
        if (image) frames.push_back({entry.path().lexically_relative(corpus).string(), std::move(image), nullptr});
    }
    const auto area = [](const CorpusFrame& f) { return std::uint64_t(f.indexed->GetWidth()) * f.indexed->GetHeight(); };
    std::sort(frames.begin(), frames.end(), [&](const CorpusFrame& a, const CorpusFrame& b) {
        return area(a) != area(b) ? area(a) > area(b) : a.name < b.name;
    });
    frames.resize(std::min(frames.size(), kFramesMeasured));
    for (CorpusFrame& frame : frames) frame.rgb = ToRGB(*frame.indexed);
    return frames;
}

void SetPixelsProcessed(benchmark::State& state, const OvImage& image)
{
    // Items processed is the pixel count times the iterations, so items_per_second reads as pixels
    // per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(image.GetWidth()) * image.GetHeight());
}

// Quantizing goes through AddImage, which takes the indexed or the 24-bit form of the frame.
void Quantize(benchmark::State& state, const OvImage& image)
{
    for (auto _ : state) {
        // A new quantizer is made on every iteration, so no state is carried from one iteration to
        // the next. Each run builds a 128-color palette.
        OvQuantOctree quantizer;
        quantizer.AddImage(image);
        benchmark::DoNotOptimize(quantizer.BuildPalette(128));
    }
    SetPixelsProcessed(state, image);
}

void QuantizeIndexed(benchmark::State& state, const CorpusFrame& frame)
{
    Quantize(state, *frame.indexed);
}

void QuantizeRGB(benchmark::State& state, const CorpusFrame& frame)
{
    Quantize(state, *frame.rgb);
}

void SelectEntries(benchmark::State& state, const CorpusFrame& frame)
{
    std::array<std::uint8_t, 256> selected{};
    // Asks for half the frame's table, but at least one entry. A 256-color table gives 128, and a
    // 1-color table gives 0, which is raised to 1.
    const std::uint32_t count = std::max<std::uint32_t>(1, frame.indexed->GetColorTable().GetCount() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectPaletteEntries(selected.data(), *frame.indexed,
                                                      frame.indexed->GetColorTable(), count));
    SetPixelsProcessed(state, *frame.indexed);
}

void InverseColorMap(benchmark::State& state, const CorpusFrame& frame)
{
    // The map buffer is allocated once, outside the timed loop. This row sets no items processed,
    // so it reports time only.
    std::vector<std::uint8_t> map(kInverseColorMapSize);
    for (auto _ : state) {
        MakeInverseColorMap(frame.indexed->GetColorTable(), map.data());
        benchmark::DoNotOptimize(map.data());
    }
}

void RemapDithered(benchmark::State& state, const CorpusFrame& frame)
{
    // Palette and source are set up once, outside timing, so each iteration times only Remap. The
    // palette is the frame's own table and the source is its RGB copy.
    OvQuantRemap remap;
    remap.SetPalette(frame.indexed->GetColorTable());
    remap.SetSource(frame.rgb.get());
    for (auto _ : state) benchmark::DoNotOptimize(remap.Remap(nullptr));
    SetPixelsProcessed(state, *frame.rgb);
}

}  // namespace

int main(int argc, char** argv)
{
    // A static, so the references registered through std::cref stay valid until the benchmarks
    // have run.
    static const std::vector<CorpusFrame> frames = LargestCorpusFrames();
    using Body = void (*)(benchmark::State&, const CorpusFrame&);
    const std::array<std::pair<const char*, Body>, 5> bodies = {{{"QuantizeIndexed", QuantizeIndexed},
                                                                 {"QuantizeRGB", QuantizeRGB},
                                                                 {"SelectPaletteEntries", SelectEntries},
                                                                 {"MakeInverseColorMap", InverseColorMap},
                                                                 {"RemapDithered", RemapDithered}}};
    for (const CorpusFrame& frame : frames)
        for (const auto& [name, body] : bodies)
            benchmark::RegisterBenchmark((std::string(name) + "/" + frame.name).c_str(), body, std::cref(frame));
    // Registration comes before Initialize. Flags such as the benchmark filter still select among
    // all the registered rows when RunSpecifiedBenchmarks runs.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
