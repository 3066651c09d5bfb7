// The look-ahead LZW encoder: its streams decode to the pixels given, in our decoder and in giflib,
// on hand-made frames (tiny, long runs, noise, tables kept full and tables cleared, interlaced) and
// on the frames of corpus files; a stream whose images are coded again keeps every other byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvFile.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFRecode.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvLZWDecoder.h"
#include "OvCode/OvLZWParseEncoder.h"
#include "CorpusShare.h"
#include "GifLibReader.h"
#include "OvErrorOf.h"
#include "OvTempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t codeSize;
    Bytes pixels;  // top row first
};

// The rows of a frame in the order its image data holds them.
std::vector<std::uint32_t> StreamRows(std::uint32_t height, bool interlaced)
{
    std::vector<std::uint32_t> rows;
    const std::uint32_t passes[][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [first, step] : passes) {
        for (std::uint32_t y = interlaced ? first : 0; y < height; y += interlaced ? step : 1) rows.push_back(y);
        if (!interlaced) break;
    }
    return rows;
}

// The frame's image data from OvLZWParseEncoder, its rows given one call each.
Bytes ParseEncoded(const Frame& frame, bool interlaced)
{
    OvFile sink;
    sink.Open(OvFile::ModeWrite | OvFile::ModeCount | OvFile::ModeKeep, 1, 0);
    OvLZWParseEncoder encoder;
    encoder.Start(sink, frame.codeSize);
    for (const std::uint32_t y : StreamRows(frame.height, interlaced))
        encoder.EncodeRows(frame.pixels.data() + std::size_t{y} * frame.width, frame.width, 1, frame.width);
    encoder.Finish();
    sink.Close();
    return sink.TakeKeptBytes();
}

// The pixels OvLZWDecoder reads from image data, in stream order.
Bytes DecodedByUs(const Bytes& imageData, std::size_t pixelCount)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.WriteBytes("data.bin", imageData));
    file.Open(OvFile::ModeRead, 1, 0);
    Bytes pixels(pixelCount, 0xEE);
    OvLZWDecoder decoder;
    decoder.Start(file);
    decoder.DecodeRows(pixels.data(), static_cast<std::uint32_t>(pixelCount), pixelCount > 0 ? 1 : 0, pixelCount);
    decoder.Finish();
    file.Close();
    return pixels;
}

Bytes InStreamOrder(const Frame& frame, bool interlaced)
{
    Bytes ordered;
    for (const std::uint32_t y : StreamRows(frame.height, interlaced))
        ordered.insert(ordered.end(), frame.pixels.begin() + std::ptrdiff_t{y} * frame.width,
                       frame.pixels.begin() + std::ptrdiff_t{y + 1} * frame.width);
    return ordered;
}

void PutWord(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

#ifdef VARIVEZ_HAVE_GIFLIB
// The pixels giflib reads from image data put into a one-frame GIF, top row first.
Bytes DecodedByGiflib(const Frame& frame, const Bytes& imageData, bool interlaced)
{
    const std::uint8_t tableBits = std::max<std::uint8_t>(frame.codeSize, 1);
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(gif, frame.width);
    PutWord(gif, frame.height);
    gif.insert(gif.end(), {static_cast<std::uint8_t>(0x80 | (tableBits - 1)), 0, 0});
    gif.insert(gif.end(), std::size_t{3} << tableBits, 0x40);
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0});
    PutWord(gif, frame.width);
    PutWord(gif, frame.height);
    gif.push_back(interlaced ? 0x40 : 0);
    gif.insert(gif.end(), imageData.begin(), imageData.end());
    gif.push_back(0x3B);
    const giflib_view::Gif view = giflib_view::Slurp(gif);
    EXPECT_TRUE(view.ok) << "giflib error " << view.error;
    return view.ok && view.frames.size() == 1 ? view.frames.front().indices : Bytes{};
}
#endif

// What the codes of image data show about the table: how many codes were read while it was full
// (a clear code put off), and how many clear codes came after the leading one. Widths follow the
// decoder's rule, read independently of the encoder.
struct TableUse {
    std::uint32_t codesWithFullTable = 0;
    std::uint32_t laterClears = 0;
};

TableUse TableUseOf(const Bytes& imageData)
{
    Bytes data;
    for (std::size_t at = 1; at < imageData.size() && imageData[at] != 0; at += imageData[at] + 1u)
        data.insert(data.end(), imageData.begin() + std::ptrdiff_t(at + 1), imageData.begin() + std::ptrdiff_t(at + 1 + imageData[at]));
    const std::uint32_t clear = 1u << imageData[0];
    std::uint32_t width = imageData[0] + 1u, next = clear + 2, codesSinceClear = 0, clears = 0;
    TableUse use;
    for (std::size_t bit = 0; bit + width <= data.size() * 8;) {
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
        if (code == clear + 1) break;
        if (code == clear) {
            if (clears++ > 0) ++use.laterClears;
            width = imageData[0] + 1u;
            next = clear + 2;
            codesSinceClear = 0;
            continue;
        }
        if (next >= 4096) ++use.codesWithFullTable;
        if (codesSinceClear++ > 0 && next < 4097) ++next;
        if (next >= (1u << width) && width < 12) ++width;
    }
    return use;
}

Frame Generated(std::uint32_t width, std::uint32_t height, std::uint8_t codeSize, const std::function<std::uint8_t(std::size_t)>& pixelAt)
{
    Frame frame{width, height, codeSize, Bytes(std::size_t{width} * height)};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = pixelAt(i);
    return frame;
}

Frame Noise(std::uint32_t width, std::uint32_t height, std::uint8_t codeSize, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::uint32_t colors = 1u << std::max<std::uint8_t>(codeSize, 1);
    return Generated(width, height, codeSize, [&](std::size_t) { return static_cast<std::uint8_t>(random() % colors); });
}

// A few hundred pixels of noise repeated: the table fills with its strings, and a full table
// serves the rest better than a fresh one.
Frame RepeatedNoise(std::uint32_t width, std::uint32_t height)
{
    const Frame tile = Noise(509, 1, 8, 11);
    return Generated(width, height, 8, [&](std::size_t i) { return tile.pixels[i % tile.pixels.size()]; });
}

// Repeated noise, then noise of other values that the full table knows nothing of.
Frame RepeatsThenOtherNoise(std::uint32_t width, std::uint32_t height)
{
    Frame frame = RepeatedNoise(width, height);
    std::mt19937 random(7);
    for (std::size_t i = frame.pixels.size() / 2; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(200 + random() % 4);
    return frame;
}

struct Case {
    const char* name;
    Frame frame;
    bool interlaced;
};

std::vector<Case> HandMadeCases()
{
    return {
        {"one pixel, code size 2", Frame{1, 1, 2, {3}}, false},
        {"one pixel, code size 8", Frame{1, 1, 8, {255}}, false},
        {"code size 1 raised to 2", Noise(40, 30, 1, 1), false},
        {"one value run over rows", Generated(1000, 300, 2, [](std::size_t) { return 2; }), false},
        {"runs of two values", Generated(777, 100, 2, [](std::size_t i) { return static_cast<std::uint8_t>((i / 3001) % 2); }), false},
        {"one pixel wide", Noise(1, 300, 2, 3), false},
        {"noise of 4 values", Noise(640, 480, 2, 4), false},
        {"noise of 256 values, many tables", Noise(700, 500, 8, 5), false},
        {"noise of 16 values, interlaced", Noise(333, 97, 4, 6), true},
        {"short interlaced frame", Noise(64, 3, 4, 7), true},
        {"full table kept on", RepeatedNoise(600, 400), false},
        {"full table cleared", RepeatsThenOtherNoise(600, 400), false},
        {"full table kept on, interlaced", RepeatedNoise(600, 401), true},
    };
}

TEST(OvLZWParseEncoder, HandMadeFramesDecodeToTheirPixelsInBothDecoders)
{
    for (const Case& c : HandMadeCases()) {
        SCOPED_TRACE(c.name);
        const Bytes imageData = ParseEncoded(c.frame, c.interlaced);
        EXPECT_EQ(DecodedByUs(imageData, c.frame.pixels.size()), InStreamOrder(c.frame, c.interlaced));
#ifdef VARIVEZ_HAVE_GIFLIB
        EXPECT_EQ(DecodedByGiflib(c.frame, imageData, c.interlaced), c.frame.pixels);
#endif
    }
}

// The two ways a full table goes on are both taken where they pay, and the cases above cover them.
TEST(OvLZWParseEncoder, KeepsAFullTableOnOrClearsItByWhatIsShorter)
{
    const TableUse kept = TableUseOf(ParseEncoded(RepeatedNoise(600, 400), false));
    EXPECT_GT(kept.codesWithFullTable, 0u);
    EXPECT_EQ(kept.laterClears, 0u);
    const TableUse cleared = TableUseOf(ParseEncoded(RepeatsThenOtherNoise(600, 400), false));
    EXPECT_GT(cleared.codesWithFullTable, 0u);
    EXPECT_GT(cleared.laterClears, 0u);
}

TEST(OvLZWParseEncoder, EmptyFrameIsClearAndEndCode)
{
    // Clear (4) and end (5) codes of 3 bits: 100 then 101, least significant bit first.
    EXPECT_EQ(ParseEncoded(Frame{0, 0, 2, {}}, false), (Bytes{2, 1, 0x2C, 0}));
}

TEST(OvLZWParseEncoder, RefusesCodeSizesAndPixelsItCannotRepresent)
{
    OvFile sink;
    sink.Open(OvFile::ModeWrite | OvFile::ModeCount, 1, 0);
    OvLZWParseEncoder encoder;
    EXPECT_EQ(ErrorCodeOf([&] { encoder.Start(sink, 12); }), std::uint32_t{errBadValue});
    encoder.Start(sink, 2);
    const std::uint8_t row[] = {1, 3, 4};
    EXPECT_EQ(ErrorCodeOf([&] { encoder.EncodeRows(row, 3, 1, 3); }), std::uint32_t{errBadValue});
    sink.Close();
}

std::unique_ptr<OvIndexedImage> ImageOf(const Frame& frame)
{
    const OvColorTable table(1u << std::max<std::uint8_t>(frame.codeSize, 1));
    auto image = std::make_unique<OvIndexedImage>(frame.width, frame.height, &table);
    const OvPixelLock lock(*image);
    for (std::uint32_t y = 0; y < frame.height; ++y)
        std::copy_n(frame.pixels.begin() + std::ptrdiff_t{y} * frame.width, frame.width, lock.Row(y));
    return image;
}

// A GIF stream of one image coded by the writer, a comment before it: the header and global table,
// the comment, the image descriptor, then the image data and the trailer.
struct OneImageStream {
    Bytes bytes;
    std::size_t imageDataStart = 0;
};

OneImageStream StreamOfOneImage(const Case& c)
{
    const std::unique_ptr<OvIndexedImage> image = ImageOf(c.frame);
    OvGIFFrameInfo info;
    info.width = static_cast<std::uint16_t>(c.frame.width);
    info.height = static_cast<std::uint16_t>(c.frame.height);
    info.interlaced = c.interlaced;
    const auto low = [](std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); };
    const auto high = [](std::uint32_t value) { return static_cast<std::uint8_t>(value >> 8); };
    OneImageStream stream;
    // A global table of two colors, and a pixel aspect ratio that is no table size.
    stream.bytes = {'G', 'I', 'F', '8', '9', 'a', low(info.width), high(info.width), low(info.height), high(info.height), 0x80, 0, 0x31,
                    1, 2, 3, 4, 5, 6,
                    0x21, 0xFE, 2, 'h', 'i', 0,
                    0x2C, 0, 0, 0, 0, low(info.width), high(info.width), low(info.height), high(info.height),
                    static_cast<std::uint8_t>(c.interlaced ? 0x40 : 0)};
    stream.imageDataStart = stream.bytes.size();
    const Bytes imageData = OvGIFFile::EncodeImageData(*image, info);
    stream.bytes.insert(stream.bytes.end(), imageData.begin(), imageData.end());
    stream.bytes.push_back(0x3B);
    return stream;
}

TEST(RecodeGIFImageData, OnlyTheImageDataChangesNeverLongerAndToTheSameIndices)
{
    for (const Case& c : HandMadeCases()) {
        SCOPED_TRACE(c.name);
        if (c.frame.pixels.empty()) continue;
        const OneImageStream original = StreamOfOneImage(c);
        const Bytes recoded = RecodeGIFImageData(original.bytes);
        EXPECT_LE(recoded.size(), original.bytes.size());
        const auto dataStart = static_cast<std::ptrdiff_t>(original.imageDataStart);
        EXPECT_TRUE(std::equal(original.bytes.begin(), original.bytes.begin() + dataStart, recoded.begin()));
        EXPECT_EQ(recoded.back(), 0x3B);
        const Bytes imageData(recoded.begin() + dataStart, recoded.end() - 1);
        EXPECT_EQ(DecodedByUs(imageData, c.frame.pixels.size()), InStreamOrder(c.frame, c.interlaced));
#ifdef VARIVEZ_HAVE_GIFLIB
        EXPECT_EQ(DecodedByGiflib(c.frame, imageData, c.interlaced), c.frame.pixels);
#endif
    }
}

TEST(RecodeGIFImageData, StreamCutShortOrWithAnUnknownBlockIsBadData)
{
    const Case c{"noise", Noise(40, 30, 4, 7), false};
    const Bytes whole = StreamOfOneImage(c).bytes;
    for (const std::size_t kept : {std::size_t{5}, std::size_t{20}, whole.size() - 10, whole.size() - 1}) {
        SCOPED_TRACE(kept);
        EXPECT_EQ(ErrorCodeOf([&] { RecodeGIFImageData(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept))); }),
                  std::uint32_t{errBadData});
    }
    Bytes unknownBlock = whole;
    unknownBlock[19] = 0x99;
    EXPECT_EQ(ErrorCodeOf([&] { RecodeGIFImageData(unknownBlock); }), std::uint32_t{errBadData});
}

// Frames of many kinds: photos, animations with small differenced frames, icons, tiny code sizes.
const char* const kCorpusFiles[] = {
    "debian-doc-demos/cava.gif",         "debian-jquery-ui-docs/pbar-ani.gif",   "debian-tk/anim.gif",
    "debian-apache2-icons/compressed.gif", "gifsicle/012-framechange--rainbow.gif", "pillow/dispose_prev.gif",
    "image-gif/sample_big.gif",            nullptr,
};

// Every frame of the file that our reader decodes, as a frame to encode again.
std::vector<Frame> CorpusFrames(const std::filesystem::path& path)
{
    std::vector<Frame> frames;
    try {
        OvGIFFile file;
        file.SetPath(path.c_str());
        file.Open(OvFile::ModeRead, 1, 0);
        for (std::uint32_t i = 0; i < file.GetFrameCount(); ++i) {
            const std::unique_ptr<OvIndexedImage> image = file.ReadNextFrame();
            Frame frame{image->GetWidth(), image->GetHeight(), 8, {}};
            const OvPixelLock lock(*image);
            for (std::uint32_t y = 0; y < frame.height; ++y) frame.pixels.insert(frame.pixels.end(), lock.Row(y), lock.Row(y) + frame.width);
            frames.push_back(std::move(frame));
        }
        file.Close();
    } catch (OvErrorCode) {
        // A file our reader refuses has no frames to encode.
    }
    return frames;
}

TEST(OvLZWParseEncoder, CorpusFramesDecodeToTheirPixels)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    std::size_t framesChecked = 0;
    for (const std::filesystem::path& path : CorpusFilesToWalk(kCorpusFiles)) {
        SCOPED_TRACE(path.string());
        for (const Frame& frame : CorpusFrames(path)) {
            const Bytes imageData = ParseEncoded(frame, false);
            ASSERT_EQ(DecodedByUs(imageData, frame.pixels.size()), frame.pixels) << "frame " << framesChecked;
            ++framesChecked;
        }
    }
    EXPECT_GT(framesChecked, 0u);
}

}  // namespace
