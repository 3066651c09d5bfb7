// The estimator against our own LZW encoder: for every frame of the corpus, and for hand-made frames,
// the estimate equals the bits of the encoded code stream less its first clear code. The encoded
// stream is read back by a decoder-side code walker, which sizes each code as a GIF decoder would.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <utility>
#include <iterator>
#include <string>
#include <vector>

#include "GifLibReader.h"
#include "OvCode/OvFile.h"
#include "OvCode/OvLZWEncoder.h"
#include "OvTempDir.h"
#include "PTOptEstimate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The minimum code size of a table of colorCount entries: smallest b with 2^b >= count, at least 2.
std::uint8_t MinimumCodeSize(std::uint32_t colorCount)
{
    std::uint8_t bits = 2;
    while ((1u << bits) < colorCount) ++bits;
    return bits;
}

// Encodes the rows in the order given, as one stream, into a temporary file and returns its bytes.
Bytes EncodeWithOurEncoder(const Bytes& pixels, std::uint32_t width, std::uint8_t codeSize)
{
    const OvTempDir folder;
    const std::string path = folder.Path("frame.lzw");
    {
        OvFile file;
        file.SetPath(path.c_str());
        file.Open(OvFile::ModeWrite, 1, 0);
        OvLZWEncoder encoder;
        encoder.Start(file, codeSize);
        if (width > 0) encoder.EncodeRows(pixels.data(), width, static_cast<std::uint32_t>(pixels.size() / width), width);
        encoder.Finish();
        file.Close();
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Joins the data sub-blocks that follow the minimum code size byte.
Bytes SubBlockData(const Bytes& stream)
{
    Bytes data;
    std::size_t at = 1;
    while (at < stream.size() && stream[at] != 0) {
        const std::size_t length = stream[at];
        data.insert(data.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
        at += 1 + length;
    }
    return data;
}

// Bits of the code stream up to and including the end code, each code sized the way a GIF decoder
// sizes it: the width grows when the decoder's next table entry reaches 2^width, and a clear code
// starts over at minimum code size + 1.
std::uint32_t DecoderSideBits(const Bytes& data, std::uint8_t codeSize)
{
    const std::uint32_t clearCode = 1u << codeSize, endCode = clearCode + 1;
    std::uint32_t width = codeSize + 1u, nextEntry = clearCode + 2, position = 0;
    bool afterClear = true;
    for (;;) {
        std::uint32_t code = 0;
        for (std::uint32_t bit = 0; bit < width; ++bit, ++position) {
            if (position / 8 >= data.size()) return 0;  // no end code: cannot happen for our encoder
            code |= ((data[position / 8] >> (position % 8)) & 1u) << bit;
        }
        if (code == endCode) return position;
        if (code == clearCode) {
            width = codeSize + 1u;
            nextEntry = clearCode + 2;
            afterClear = true;
            continue;
        }
        if (!afterClear && nextEntry < 4096) {
            ++nextEntry;
            if (nextEntry == (1u << width) && width < 12) ++width;
        }
        afterClear = false;
    }
}

// What our encoder emits for these rows, without its first clear code.
std::uint32_t EncodedBitsWithoutFirstClear(const Bytes& pixels, std::uint32_t width, std::uint32_t colorCount)
{
    const std::uint8_t codeSize = MinimumCodeSize(colorCount);
    return DecoderSideBits(SubBlockData(EncodeWithOurEncoder(pixels, width, codeSize)), codeSize) - (codeSize + 1u);
}

TEST(EstimateAgainstEncoder, CodeWalkerReadsTheKnownOnePixelStream)
{
    // A 1 x 1 frame of index 0 with two colors: clear, 0 and end at 3 bits each.
    EXPECT_EQ(DecoderSideBits({0x44, 0x01}, 2), 9u);
}

TEST(EstimateAgainstEncoder, HandMadeFramesMatch)
{
    Bytes mostlyNewPairs;  // long enough to fill the table twice
    for (unsigned step = 1; step < 64; step += 2) {
        for (unsigned k = 0; k < 256; ++k) mostlyNewPairs.push_back(static_cast<std::uint8_t>(k * step));
    }
    Bytes runs(5000);
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>((i / 7) % 5);
    const struct {
        const char* name;
        Bytes pixels;
        std::uint32_t colorCount;
    } cases[] = {
        {"one pixel", {0}, 2},
        {"width switch", {0, 1, 2, 3, 0}, 4},
        {"table filled and cleared", mostlyNewPairs, 256},
        {"runs", runs, 5},
    };
    for (const auto& c : cases) {
        const auto width = static_cast<std::uint32_t>(c.pixels.size());
        EXPECT_EQ(EstimateLZWBits(c.pixels.data(), width, 1, width, c.colorCount, false),
                  EncodedBitsWithoutFirstClear(c.pixels, width, c.colorCount))
            << c.name;
    }
}

#ifdef VARIVEZ_HAVE_GIFLIB

// The rows of an interlaced frame in the order they are stored: rows 0, 8, ...; 4, 12, ...; 2, 6, ...;
// 1, 3, ...
Bytes RowsInInterlacedOrder(const Bytes& pixels, std::uint32_t width, std::uint32_t height)
{
    Bytes ordered;
    for (const auto& [first, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
        for (std::uint32_t row = first; row < height; row += step) {
            const auto start = pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * width);
            ordered.insert(ordered.end(), start, start + width);
        }
    }
    return ordered;
}

// The large screen recordings repeat what the smaller files already show (long animations, full
// tables, clears) at many times the cost under sanitizers, so the walk keeps to files up to this size
// and, in each file, to its frames up to this many pixels (the first frame always counts).
constexpr std::uintmax_t kLargestFileBytes = 300'000;
constexpr std::size_t kPixelsPerFile = 1'000'000;

std::vector<std::filesystem::path> CorpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VARIVEZ_CORPUS_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".gif" && entry.file_size() <= kLargestFileBytes) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Indices at or beyond 2^minimum code size read back as control codes, so the encoder refuses them
// and there is no code stream to compare with (real files have such indices).
bool FitsCodeSize(const Bytes& indices, std::uint32_t colorCount)
{
    const std::uint32_t limit = 1u << MinimumCodeSize(colorCount);
    return std::all_of(indices.begin(), indices.end(), [limit](std::uint8_t index) { return index < limit; });
}

TEST(EstimateAgainstEncoder, CorpusFramesMatch)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    std::size_t checked = 0, interlaced = 0;
    for (const auto& path : CorpusFiles()) {
        const giflib_view::Gif gif = giflib_view::Slurp(path.string());
        if (!gif.ok) continue;  // files giflib cannot read are the reader's tests, not this one's
        std::size_t pixelsOfFile = 0;
        for (std::size_t index = 0; index < gif.frames.size() && pixelsOfFile < kPixelsPerFile; ++index) {
            const giflib_view::Frame& frame = gif.frames[index];
            const auto colorCount = static_cast<std::uint32_t>(frame.palette.size() / 3);
            const auto width = static_cast<std::uint32_t>(frame.width);
            const auto height = static_cast<std::uint32_t>(frame.height);
            if (colorCount == 0 || width == 0 || height == 0 || !FitsCodeSize(frame.indices, colorCount)) continue;
            pixelsOfFile += frame.indices.size();
            const Bytes encodedOrder =
                frame.interlaced ? RowsInInterlacedOrder(frame.indices, width, height) : frame.indices;
            ASSERT_EQ(EstimateLZWBits(frame.indices.data(), width, height, width, colorCount, frame.interlaced),
                      EncodedBitsWithoutFirstClear(encodedOrder, width, colorCount))
                << path << " frame " << index;
            ++checked;
            interlaced += frame.interlaced;
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(interlaced, 0u);
}

#endif

}  // namespace
