// GIF codec throughput against giflib, in the same run, on the largest files of the corpus, and the
// measured pixel-pair reordering on their frames. Reading covers the whole file (header, frame
// directory, LZW decoding of every frame); writing covers the LZW encoding of every frame into a real
// file. Compare the bytes_per_second of the Ov and Giflib rows of one file.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "OvCode/OvFile.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvLZWEncoder.h"
#include "PTOptReorder.h"

namespace {

// Only this many files are measured, the largest by size on disk. A corpus with fewer .gif files
// gives fewer rows, and a missing corpus folder gives none.
constexpr std::size_t kFilesMeasured = 3;

// Closes giflib read handles through DGifCloseFile when the owning unique_ptr is destroyed,
// including after an iteration that reports an error. The close error code is dropped.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// name is the path relative to the corpus and becomes the suffix of each benchmark's name. bytes
// is the size on disk; every row reports it as its bytes processed, so rows for one file compare
// directly. frames are decoded once, before timing, for the encode rows.
struct CorpusFile {
    std::string name;
    std::filesystem::path path;
    std::int64_t bytes = 0;
    std::vector<std::unique_ptr<OvIndexedImage>> frames;  // as our reader decodes them
};

std::filesystem::path CorpusDir()
{
    // The environment variable, when set, takes the place of the folder compiled in as
    // VARIVEZ_CORPUS_DIR.
    const char* overridden = std::getenv("VARIVEZ_CORPUS_DIR");
    return overridden ? overridden : VARIVEZ_CORPUS_DIR;
}

// Opens the file, reads every frame in order with ReadNextFrame, then closes it. The frame count
// comes from GetFrameCount after Open. This same function is the timed body of DecodeOv, so that
// row covers the header, the frame directory and every frame.
std::vector<std::unique_ptr<OvIndexedImage>> ReadFrames(const std::filesystem::path& path)
{
    OvGIFFile file;
    file.SetPath(path.c_str());
    file.Open(OvFile::ModeRead, 1, 0);
    std::vector<std::unique_ptr<OvIndexedImage>> frames;
    for (std::uint32_t i = 0; i < file.GetFrameCount(); ++i) frames.push_back(file.ReadNextFrame());
    file.Close();
    return frames;
}

// Files are sorted by size, largest first, and cut to kFilesMeasured before any are decoded, so
// smaller files are never read. std::sort is not stable, so files of equal size come in no fixed
// order.
std::vector<CorpusFile> LargestCorpusFiles()
{
    std::vector<CorpusFile> files;
    const std::filesystem::path corpus = CorpusDir();
    if (!std::filesystem::exists(corpus)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() == ".gif")
            files.push_back({entry.path().lexically_relative(corpus).string(), entry.path(),
                             std::int64_t(entry.file_size()), {}});
    }
    std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.bytes > b.bytes; });
    files.resize(std::min(files.size(), kFilesMeasured));
    for (CorpusFile& file : files) file.frames = ReadFrames(file.path);
    return files;
}

std::string ScratchPath()
{
    // The process id in the name keeps two benchmark processes running at once from writing the
    // same scratch file.
    return (std::filesystem::temp_directory_path() / ("varivez-bench-" + std::to_string(::getpid()) + ".gif")).string();
}

void DecodeOv(benchmark::State& state, const CorpusFile& file)
{
    for (auto _ : state) benchmark::DoNotOptimize(ReadFrames(file.path));
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

void DecodeGiflib(benchmark::State& state, const CorpusFile& file)
{
    for (auto _ : state) {
        int error = 0;
        const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(file.path.c_str(), &error));
        // An unreadable file marks this row as an error instead of ending the whole run.
        if (!gif || DGifSlurp(gif.get()) != GIF_OK) state.SkipWithError("giflib cannot read the file");
        benchmark::DoNotOptimize(gif.get());
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

std::uint8_t CodeSizeOf(const OvIndexedImage& image)
{
    // The LZW minimum code size is the palette's bit count, raised to 2 because GIF streams never
    // use a code size below 2.
    return std::max<std::uint8_t>(2, OvGIFFile::ColorBits(image.GetColorTable().GetCount()));
}

// Writes only the LZW data of each frame, with no header or descriptors, into one scratch file
// that is reopened on every iteration. The file is removed once all iterations end. Bytes
// processed uses the source file's size, not the size written.
void EncodeOv(benchmark::State& state, const CorpusFile& file)
{
    const std::string path = ScratchPath();
    for (auto _ : state) {
        OvFile out;
        out.SetPath(path.c_str());
        out.Open(OvFile::ModeWrite, 1, 0);
        for (const auto& frame : file.frames) {
            const OvPixelLock lock(*frame);
            OvLZWEncoder encoder;
            encoder.Start(out, CodeSizeOf(*frame));
            // Rows are passed with their stride from GetRowBytes, so any padding at the end of a
            // row is skipped.
            encoder.EncodeRows(lock.Base(), frame->GetWidth(), frame->GetHeight(), frame->GetRowBytes());
            encoder.Finish();
        }
        out.Close();
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

// Closes giflib write handles through EGifCloseFile, which also finishes the file. The close error
// code is dropped.
struct GifWriterCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

// giflib writes each frame's descriptor and LZW data, as EncodeOv writes the LZW data.
void EncodeGiflib(benchmark::State& state, const CorpusFile& file)
{
    const std::string path = ScratchPath();
    for (auto _ : state) {
        int error = 0;
        const std::unique_ptr<GifFileType, GifWriterCloser> gif(EGifOpenFileName(path.c_str(), false, &error));
        const OvIndexedImage& first = *file.frames.front();
        // The logical screen takes the first frame's size and has no global color map.
        EGifPutScreenDesc(gif.get(), int(first.GetWidth()), int(first.GetHeight()), 8, 0, nullptr);
        for (const auto& frame : file.frames) {
            // The blank map has 2 to the power of CodeSizeOf entries, so each frame's color map
            // has as many entries as the code size EncodeOv uses for that frame.
            const int colors = 1 << CodeSizeOf(*frame);
            ColorMapObject* map = GifMakeMapObject(colors, nullptr);
            EGifPutImageDesc(gif.get(), 0, 0, int(frame->GetWidth()), int(frame->GetHeight()), false, map);
            GifFreeMapObject(map);
            const OvPixelLock lock(*frame);
            for (std::uint32_t y = 0; y < frame->GetHeight(); ++y)
                EGifPutLine(gif.get(), lock.Row(y), int(frame->GetWidth()));
        }
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

// Every frame as read, reordered as the engine would after a plain load (large frames mostly go to
// the greedy pass; the rest are measured).
void Reorder(benchmark::State& state, const CorpusFile& file)
{
    for (auto _ : state) {
        // ReorderPixelPairs changes the frame it is given, so each iteration reads fresh frames
        // with the clock paused. Only the reordering is timed, and no bytes are reported for this
        // row.
        state.PauseTiming();
        std::vector<std::unique_ptr<OvIndexedImage>> frames = ReadFrames(file.path);
        state.ResumeTiming();
        for (auto& frame : frames) ReorderPixelPairs(*frame);
    }
}

// This constant object's constructor registers the benchmarks during static initialization. The
// files vector is a function-local static, so the references passed through std::cref stay valid
// for the whole run.
const struct Registration {
    Registration()
    {
        static const std::vector<CorpusFile> files = LargestCorpusFiles();
        using Body = void (*)(benchmark::State&, const CorpusFile&);
        const std::pair<const char*, Body> bodies[] = {{"DecodeOv", DecodeOv},     {"DecodeGiflib", DecodeGiflib},
                                                       {"EncodeOv", EncodeOv},     {"EncodeGiflib", EncodeGiflib},
                                                       {"ReorderPixelPairs", Reorder}};
        // Each measured file gets all five bodies, named body/relative path, all reported in
        // milliseconds.
        for (const CorpusFile& file : files)
            for (const auto& [name, body] : bodies)
                benchmark::RegisterBenchmark((std::string(name) + "/" + file.name).c_str(), body, std::cref(file))
                    ->Unit(benchmark::kMillisecond);
    }
} registration;

}  // namespace
