// LZW decoder and encoder: hand-worked code sequences, width and clear timing, interlace passes,
// hostile data, and cross-checks against giflib as an independent codec.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OvCode/OvFile.h"
#include "OvCode/OvLZWDecoder.h"
#include "OvCode/OvLZWEncoder.h"
#include "OvErrorOf.h"
#include "OvTempDir.h"

#ifdef VARIVEZ_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Pass {
    std::uint32_t first;
    std::uint32_t step;
};

// The four GIF89a interlace passes; a plain frame is one pass of step 1.
const std::vector<Pass> kInterlacePasses = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
const std::vector<Pass> kPlainPass = {{0, 1}};

std::uint32_t PassRows(const Pass& pass, std::uint32_t height)
{
    return pass.first < height ? (height - pass.first + pass.step - 1) / pass.step : 0;
}

// Packs codes of the given widths least significant bit first into sub-blocks, after the
// minimum code size byte and before the terminator, as a GIF encoder lays them out.
Bytes PackCodes(std::uint8_t codeSize, const std::vector<std::pair<std::uint16_t, int>>& codes)
{
    Bytes data;
    std::uint32_t buffer = 0;
    int count = 0;
    for (const auto& [code, width] : codes) {
        buffer |= static_cast<std::uint32_t>(code) << count;
        count += width;
        for (; count >= 8; count -= 8, buffer >>= 8) data.push_back(static_cast<std::uint8_t>(buffer));
    }
    if (count > 0) data.push_back(static_cast<std::uint8_t>(buffer));
    Bytes stream{codeSize};
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        stream.push_back(static_cast<std::uint8_t>(length));
        stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    stream.push_back(0);
    return stream;
}

// Widths by the GIF rule: after the k-th code following a clear the table holds firstFree + k - 1
// codes, and the width grows (up to 12) once that count reaches 2^width.
std::vector<std::pair<std::uint16_t, int>> WithGIFWidths(std::uint8_t codeSize, const std::vector<std::uint16_t>& codes)
{
    const std::uint32_t clear = 1u << codeSize;
    std::vector<std::pair<std::uint16_t, int>> sized;
    int width = codeSize + 1;
    std::uint32_t sinceClear = 0;
    for (const std::uint16_t code : codes) {
        sized.emplace_back(code, width);
        if (code == clear) {
            width = codeSize + 1;
            sinceClear = 0;
            continue;
        }
        ++sinceClear;
        if (sinceClear >= 2 && clear + 2 + sinceClear - 1 >= (1u << width) && width < 12) ++width;
    }
    return sized;
}

struct Image {
    std::uint32_t width;
    std::uint32_t height;
    Bytes pixels;
};

void EncodeToStream(const Image& image, std::uint8_t codeSize, const std::vector<Pass>& passes, OvFile& file)
{
    OvLZWEncoder encoder;
    encoder.Start(file, codeSize);
    for (const Pass& pass : passes) {
        const std::uint32_t rows = PassRows(pass, image.height);
        if (rows > 0)
            encoder.EncodeRows(image.pixels.data() + pass.first * image.width, image.width, rows,
                               std::size_t{pass.step} * image.width);
    }
    encoder.Finish();
}

Bytes Encode(const Image& image, std::uint8_t codeSize, const std::vector<Pass>& passes = kPlainPass)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.Path("lzw.bin"));
    file.Open(2, 1, 0);
    EncodeToStream(image, codeSize, passes, file);
    file.Close();
    return OvTempDir::ReadBytes(file.GetPath());
}

// Decodes a stream into an image whose pixels start as `fill`; a few guard bytes after the rows
// show that nothing is written beyond them.
Bytes Decode(const Bytes& stream, std::uint32_t width, std::uint32_t height, const std::vector<Pass>& passes = kPlainPass,
             std::uint8_t fill = 0)
{
    constexpr std::size_t kGuard = 16;
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.WriteBytes("lzw.bin", stream));
    file.Open(1, 1, 0);
    Bytes pixels(std::size_t{width} * height + kGuard, fill);
    OvLZWDecoder decoder;
    decoder.Start(file);
    for (const Pass& pass : passes)
        decoder.DecodeRows(pixels.data() + pass.first * width, width, PassRows(pass, height),
                           std::size_t{pass.step} * width);
    decoder.Finish();
    decoder.Finish();
    file.Close();
    for (std::size_t i = pixels.size() - kGuard; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], fill) << "guard " << i;
    pixels.resize(pixels.size() - kGuard);
    return pixels;
}

Image RandomImage(std::uint32_t width, std::uint32_t height, std::uint32_t colors, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Image image{width, height, Bytes(std::size_t{width} * height)};
    for (auto& pixel : image.pixels) pixel = static_cast<std::uint8_t>(random() % colors);
    return image;
}

// --- Encoder, hand-worked -------------------------------------------------------------------

TEST(OvLZWEncoder, OnePixelFrameIsFiveBytes)
{
    EXPECT_EQ(Encode({1, 1, {0}}, 1), (Bytes{0x02, 0x02, 0x44, 0x01, 0x00}));
}

TEST(OvLZWEncoder, EmptyFrameIsClearAndEndCode)
{
    // clear 4 and end 5 at 3 bits: 100 then 101 -> 0b00101100
    EXPECT_EQ(Encode({0, 0, {}}, 2), (Bytes{0x02, 0x01, 0x2C, 0x00}));
}

TEST(OvLZWEncoder, WidthGrowsOneCodeAfterTheTableReachesIt)
{
    // Every pair of 0,1,2,3,0 is new: the clear and the three codes after it are 3 bits wide, the
    // fourth code and the rest 4 bits (entries 6, 7, 8, 9 are made on the way).
    const Bytes expected = PackCodes(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {0, 4}, {5, 4}});
    EXPECT_EQ(Encode({5, 1, {0, 1, 2, 3, 0}}, 2), expected);
}

TEST(OvLZWEncoder, RepeatedStringsUseTheirCodes)
{
    // 1,1,1,1: (1,1)=6 new, emit 1; (1,1) known as 6, then (6,1)=7 new, emit 6 and the width grows
    // to 4, which the next code (1, emitted by Finish) does not use yet; the end code does.
    EXPECT_EQ(Encode({4, 1, {1, 1, 1, 1}}, 2), PackCodes(2, {{4, 3}, {1, 3}, {6, 3}, {1, 3}, {5, 4}}));
}

TEST(OvLZWEncoder, DataOfExactly255BytesIsOneFullSubBlockThenTheTerminator)
{
    // 224 distinct-pair pixels give 224 codes plus clear and end, 226 codes of 9 bits: 2034 bits,
    // 255 bytes. One pixel more needs a 256th byte in a second sub-block.
    Image image{224, 1, Bytes(224)};
    for (std::uint32_t i = 0; i < 224; ++i) image.pixels[i] = static_cast<std::uint8_t>(i);
    const Bytes exact = Encode(image, 8);
    ASSERT_EQ(exact.size(), 1u + 1u + 255u + 1u);
    EXPECT_EQ(exact[1], 255);
    EXPECT_EQ(exact.back(), 0);

    image = {225, 1, Bytes(225)};
    for (std::uint32_t i = 0; i < 225; ++i) image.pixels[i] = static_cast<std::uint8_t>(i);
    const Bytes longer = Encode(image, 8);
    ASSERT_EQ(longer.size(), 1u + 256u + 2u + 1u);
    EXPECT_EQ(longer[1 + 256], 1);
}

TEST(OvLZWEncoder, CountingSinkSeesTheSameLengthAsAFile)
{
    const Image image = RandomImage(97, 31, 16, 5);
    OvFile sink;
    sink.Open(6, 1, 0);
    EncodeToStream(image, 4, kPlainPass, sink);
    sink.Close();
    EXPECT_EQ(sink.Size(), Encode(image, 4).size());
}

TEST(OvLZWEncoder, RefusesCodeSizesAndPixelsItCannotRepresent)
{
    OvFile sink;
    sink.Open(6, 1, 0);
    OvLZWEncoder encoder;
    EXPECT_EQ(ErrorCodeOf([&] { encoder.Start(sink, 12); }), errBadValue);
    encoder.Start(sink, 2);
    const std::uint8_t beyond[2] = {3, 4};  // 4 would be read back as the clear code
    EXPECT_EQ(ErrorCodeOf([&] { encoder.EncodeRows(beyond, 2, 1, 2); }), errBadValue);
    // Rows that a run is matched into at once are checked as well: long runs of 0 build a long
    // chain of 0-strings, and the last row ends in a value that cannot be represented.
    OvLZWEncoder runs;
    runs.Start(sink, 2);
    Bytes rows(4 * 200, 0);
    rows.back() = 7;
    EXPECT_EQ(ErrorCodeOf([&] { runs.EncodeRows(rows.data(), 4, 200, 4); }), errBadValue);
}

// Reads back the codes of an encoder stream by the GIF width rule, to see where clears fall.
std::vector<std::uint16_t> UnpackCodes(const Bytes& stream)
{
    const std::uint8_t codeSize = stream[0];
    Bytes data;
    for (std::size_t at = 1; stream[at] != 0; at += stream[at] + 1u)
        data.insert(data.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + 1 + stream[at]));
    const std::uint16_t clear = static_cast<std::uint16_t>(1u << codeSize);
    std::vector<std::uint16_t> codes;
    std::size_t bit = 0;
    int width = codeSize + 1;
    std::uint32_t sinceClear = 0;
    while (bit + static_cast<std::size_t>(width) <= data.size() * 8) {
        std::uint16_t code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = static_cast<std::uint16_t>(code | (((data[bit / 8] >> (bit % 8)) & 1u) << i));
        codes.push_back(code);
        if (code == clear + 1) break;
        if (code == clear) {
            width = codeSize + 1;
            sinceClear = 0;
        } else if (++sinceClear >= 2 && clear + 2 + sinceClear - 1 >= (1u << width) && width < 12) {
            ++width;
        }
    }
    return codes;
}

TEST(OvLZWEncoder, ClearFollowsTheCodeThatAssigned4095)
{
    for (const std::uint8_t codeSize : {2, 8}) {
        const Image image = RandomImage(300, 200, 1u << codeSize, codeSize);
        const std::vector<std::uint16_t> codes = UnpackCodes(Encode(image, codeSize));
        const std::uint16_t clear = static_cast<std::uint16_t>(1u << codeSize);
        // After the k-th code following a clear, code firstFree + k - 1 has been assigned; code
        // 4095 is therefore assigned with code k = 4096 - firstFree, and the clear comes next.
        const std::size_t codesPerTable = 4096u - (clear + 2u);
        std::vector<std::size_t> clears;
        for (std::size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == clear) clears.push_back(i);
        ASSERT_GE(clears.size(), 3u) << "the image should fill the table several times";
        EXPECT_EQ(clears[0], 0u);
        for (std::size_t i = 1; i < clears.size(); ++i) EXPECT_EQ(clears[i] - clears[i - 1], codesPerTable + 1);
        EXPECT_EQ(codes.back(), clear + 1);
    }
}

// The codes of plain greedy LZW with a dictionary of (prefix, value) pairs: the reference the
// encoder's remembered strings and hash must agree with, code for code.
std::vector<std::uint16_t> ReferenceCodes(const Image& image, std::uint8_t codeSize, const std::vector<Pass>& passes)
{
    const auto clear = static_cast<std::uint16_t>(1u << std::max<std::uint8_t>(codeSize, 2));  // 1 goes out as 2
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint16_t> strings;
    std::uint16_t next = clear + 2;
    std::vector<std::uint16_t> codes{clear};
    int current = -1;
    for (const Pass& pass : passes)
        for (std::uint32_t y = pass.first; y < image.height; y += pass.step)
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint8_t value = image.pixels[std::size_t{y} * image.width + x];
                if (current < 0) {
                    current = value;
                    continue;
                }
                const auto found = strings.find({static_cast<std::uint16_t>(current), value});
                if (found != strings.end()) {
                    current = found->second;
                    continue;
                }
                codes.push_back(static_cast<std::uint16_t>(current));
                strings[{static_cast<std::uint16_t>(current), value}] = next++;
                if (next == 4096) {  // code 4095 was assigned: the table starts afresh
                    codes.push_back(clear);
                    strings.clear();
                    next = clear + 2;
                }
                current = value;
            }
    if (current >= 0) codes.push_back(static_cast<std::uint16_t>(current));
    codes.push_back(clear + 1);
    return codes;
}

// Runs of one value, values that alternate between two or three, noise over many values, a
// background with rare dots, and long runs of few values exercise strings with one, two and many
// continuations and runs matched at once over row ends, ending before, at and beyond the longest
// string of their value.
Image PatternImage(std::uint32_t width, std::uint32_t height, std::uint32_t colors, std::uint32_t kind)
{
    std::mt19937 random(width * 7 + height + kind);
    Image image{width, height, Bytes(std::size_t{width} * height)};
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        switch (kind) {
        case 0: if (random() % 40 == 0) value = static_cast<std::uint8_t>(random() % colors); break;
        case 1: value = static_cast<std::uint8_t>((i / 5 + i % 3) % std::min(colors, 3u)); break;
        case 2: value = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % colors : value); break;
        case 3: value = static_cast<std::uint8_t>(random() % colors); break;
        case 5: if (random() % 150 == 0) value = static_cast<std::uint8_t>(random() % std::min(colors, 3u)); break;
        // Background with rare dots, as frame differencing leaves it: runs far longer than a row.
        default: value = static_cast<std::uint8_t>(random() % 700 == 0 ? random() % colors : 0); break;
        }
        image.pixels[i] = value;
    }
    return image;
}

TEST(OvLZWEncoder, CodesMatchAPlainDictionaryEncoder)
{
    struct Shape {
        std::uint32_t width, height;
        std::uint8_t codeSize;
    };
    // Narrow and tall shapes carry runs over many row ends; the large ones clear the table
    // several times while long runs are being matched, the one of code size 2 with nearly all
    // its strings in the runs of four values; rows of 8 and 9 pixels end at and just after a
    // word of pixels; code size 11 has more literals than byte values.
    const Shape shapes[] = {{1, 1, 1},   {7, 3, 2},    {640, 90, 8},  {333, 120, 5}, {97, 41, 3},   {1, 3000, 8},
                            {3, 1500, 4}, {8, 700, 8}, {9, 600, 3}, {1000, 500, 8}, {1500, 300, 2}, {50, 60, 11}};
    for (const Shape& s : shapes)
        for (std::uint32_t kind = 0; kind < 6; ++kind) {
            const Image image = PatternImage(s.width, s.height, 1u << s.codeSize, kind);
            for (const auto* passes : {&kPlainPass, &kInterlacePasses})
                EXPECT_EQ(UnpackCodes(Encode(image, s.codeSize, *passes)), ReferenceCodes(image, s.codeSize, *passes))
                    << s.width << "x" << s.height << " kind " << kind << (passes == &kPlainPass ? " plain" : " interlaced");
        }
}

// --- Decoder, hand-worked -------------------------------------------------------------------

struct HandCase {
    const char* name;
    Bytes stream;
    std::uint32_t width;
    Bytes expected;
};

TEST(OvLZWDecoder, HandWorkedStreams)
{
    const HandCase cases[] = {
        {"code equal to nextCode repeats the previous string plus its first value",
         PackCodes(2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 3, {1, 1, 1}},
        {"first code after a clear adds no entry; the next adds firstFree",
         PackCodes(2, {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {5, 4}}), 4, {0, 1, 0, 1}},
        {"width grows to 4 bits after the third code following the clear",
         PackCodes(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {0, 4}, {5, 4}}), 5, {0, 1, 2, 3, 0}},
        {"a run of clear codes counts as one", PackCodes(2, {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}), 1, {2}},
        {"a stream without a leading clear starts with an empty table",
         PackCodes(2, {{0, 3}, {1, 3}, {6, 3}, {5, 4}}), 4, {0, 1, 0, 1}},
        {"a clear in the middle restarts the table and the width",
         PackCodes(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {3, 3}, {3, 3}, {5, 3}}), 5, {0, 1, 2, 3, 3}},
        {"minimum code size 8", PackCodes(8, {{256, 9}, {200, 9}, {7, 9}, {258, 9}, {257, 9}}), 4, {200, 7, 200, 7}},
        {"the terminator ends the data without an end code", PackCodes(2, {{4, 3}, {3, 3}, {3, 3}}), 2, {3, 3}},
    };
    for (const HandCase& c : cases) EXPECT_EQ(Decode(c.stream, c.width, 1), c.expected) << c.name;
}

TEST(OvLZWDecoder, ShortDataLeavesTheRestAndLongDataStopsAtTheLastPixel)
{
    const Bytes three = PackCodes(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}});
    EXPECT_EQ(Decode(three, 3, 2, kPlainPass, 0xEE), (Bytes{1, 2, 3, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Decode(three, 2, 1, kPlainPass, 0xEE), (Bytes{1, 2}));  // guard bytes stay untouched
}

TEST(OvLZWDecoder, StringSpanningTheEndOfPassOneContinuesInPassFour)
{
    // Height 2 interlaced: pass 1 is row 0, pass 4 row 1. Code 6 is "1,2" and is cut by the row end.
    const Bytes stream = PackCodes(2, {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}});
    EXPECT_EQ(Decode(stream, 3, 2, kInterlacePasses), (Bytes{1, 2, 1, 2, 0, 0}));
}

TEST(OvLZWDecoder, EmptyCallsWriteNothingAndKeepTheState)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.WriteBytes("lzw.bin", PackCodes(2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}})));
    file.Open(1, 1, 0);
    OvLZWDecoder decoder;
    decoder.Start(file);
    Bytes pixels(4, 9);
    decoder.DecodeRows(pixels.data(), 2, 0, 2);
    decoder.DecodeRows(pixels.data(), 0, 1, 0);
    EXPECT_EQ(pixels, (Bytes{9, 9, 9, 9}));
    decoder.DecodeRows(pixels.data(), 2, 1, 2);
    decoder.DecodeRows(pixels.data() + 2, 2, 1, 2);  // the data has ended: nothing more is written
    EXPECT_EQ(pixels, (Bytes{1, 2, 9, 9}));
    file.Close();
}

TEST(OvLZWDecoder, DeferredClearKeepsDecodingWith12BitCodes)
{
    // Only literals: entry 258 + i - 1 is (literal i, literal i + 1), so code 4095 names literals
    // 3838 and 3839 (1-based). The table fills and the stream goes on far beyond 65536 codes
    // without a clear before it names that entry.
    std::vector<std::uint16_t> codes{256};
    for (std::uint32_t i = 1; i <= 70000; ++i) codes.push_back(static_cast<std::uint16_t>(i % 251));
    codes.push_back(4095);
    codes.push_back(257);
    const Bytes pixels = Decode(PackCodes(8, WithGIFWidths(8, codes)), 70002, 1);
    ASSERT_EQ(pixels.size(), 70002u);
    for (std::uint32_t i = 1; i <= 70000; ++i) ASSERT_EQ(pixels[i - 1], i % 251) << i;
    EXPECT_EQ(pixels[70000], 3838 % 251);
    EXPECT_EQ(pixels[70001], 3839 % 251);
}

struct HostileCase {
    const char* name;
    Bytes stream;
    OvError code;
};

TEST(OvLZWDecoder, HostileDataEndsInAClearError)
{
    const HostileCase cases[] = {
        {"minimum code size 12", PackCodes(12, {{4096, 13}, {1, 13}}), errBadData},
        {"minimum code size 255", Bytes{255, 1, 0, 0}, errBadData},
        {"a string that refers to itself (cycle)", PackCodes(2, {{4, 3}, {0, 3}, {7, 3}, {0, 3}, {7, 4}}),
         errBadData},
        {"an entry whose prefix was never defined",
         PackCodes(4, {{16, 5}, {0, 5}, {30, 5}, {1, 5}, {19, 5}}), errBadData},
        {"first code after a clear names no literal", PackCodes(2, {{4, 3}, {6, 3}, {5, 3}}), errBadData},
        {"first code of the data names no literal", PackCodes(2, {{7, 3}, {5, 3}}), errBadData},
        {"no code size byte", Bytes{}, errEndOfFile},
        {"data cut inside a sub-block", Bytes{2, 10, 0x4C}, errEndOfFile},
        {"data cut before the terminator", Bytes{2, 1, 0x4C}, errEndOfFile},
    };
    for (const HostileCase& c : cases) {
        EXPECT_EQ(ErrorCodeOf([&] { Decode(c.stream, 64, 64); }), c.code) << c.name;
    }
}

TEST(OvLZWDecoder, CodesBeyondTheTableAcceptedAsTheStringBeingDefined)
{
    // Code 7 while entry 6 is next: taken like the string being defined (previous + first value).
    EXPECT_EQ(Decode(PackCodes(2, {{4, 3}, {2, 3}, {7, 3}, {5, 3}}), 3, 1), (Bytes{2, 2, 2}));
}

// --- Round trips ------------------------------------------------------------------------------

TEST(OvLZW, EncoderAndDecoderAgreeOnLargePlainAndInterlacedImages)
{
    struct Shape {
        std::uint32_t width, height, colors;
        std::uint8_t codeSize;
    };
    const Shape shapes[] = {{300, 200, 256, 8}, {257, 301, 4, 2}, {1, 1, 2, 1}, {5, 9, 8, 3},
                            {200, 150, 2, 1},   {123, 77, 32, 5}, {3, 2, 16, 4}, {640, 100, 7, 3}};
    for (const Shape& s : shapes) {
        const Image image = RandomImage(s.width, s.height, s.colors, s.width * 31 + s.height);
        EXPECT_EQ(Decode(Encode(image, s.codeSize), s.width, s.height), image.pixels)
            << s.width << "x" << s.height << " plain";
        EXPECT_EQ(Decode(Encode(image, s.codeSize, kInterlacePasses), s.width, s.height, kInterlacePasses),
                  image.pixels)
            << s.width << "x" << s.height << " interlaced";
    }
}

TEST(OvLZW, LongRunsFillTheTableWithLongStrings)
{
    Image image{1000, 400, Bytes(400000)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>((i / 997) % 3);
    EXPECT_EQ(Decode(Encode(image, 2), 1000, 400), image.pixels);
}

#ifdef VARIVEZ_HAVE_GIFLIB

// Wraps the encoder's output in a minimal GIF and lets giflib decode it.
Bytes DecodeWithGiflib(const Image& image, std::uint8_t colorBits, bool interlaced)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.Path("check.gif"));
    file.Open(2, 1, 0);
    file.Write("GIF89a", 6);
    file.WriteWord(static_cast<std::uint16_t>(image.width));
    file.WriteWord(static_cast<std::uint16_t>(image.height));
    file.WriteByte(static_cast<std::uint8_t>(0x80 | (colorBits - 1)));
    file.WriteWord(0);
    const Bytes palette(3u << colorBits, 0x80);
    file.Write(palette.data(), static_cast<std::uint32_t>(palette.size()));
    file.WriteByte(0x2C);
    file.WriteWord(0);
    file.WriteWord(0);
    file.WriteWord(static_cast<std::uint16_t>(image.width));
    file.WriteWord(static_cast<std::uint16_t>(image.height));
    file.WriteByte(interlaced ? 0x40 : 0x00);
    EncodeToStream(image, colorBits, interlaced ? kInterlacePasses : kPlainPass, file);
    file.WriteByte(0x3B);
    file.Close();

    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.GetPath().c_str(), &error);
    if (gif == nullptr) return {};
    Bytes pixels;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
        const GifByteType* raster = gif->SavedImages[0].RasterBits;
        pixels.assign(raster, raster + std::size_t{image.width} * image.height);
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

// Lets giflib encode an image and decodes its LZW data with OvLZWDecoder.
Bytes EncodeWithGiflibDecodeOurs(const Image& image, int colorBits, bool interlaced)
{
    OvTempDir dir;
    const std::string path = dir.Path("giflib.gif");
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return {};
    ColorMapObject* map = GifMakeMapObject(1 << colorBits, nullptr);
    bool written = map != nullptr && EGifPutScreenDesc(gif, static_cast<int>(image.width), static_cast<int>(image.height),
                                                       colorBits, 0, map) == GIF_OK &&
                   EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height),
                                    interlaced, nullptr) == GIF_OK;
    Bytes row(image.width);
    for (const Pass& pass : interlaced ? kInterlacePasses : kPlainPass)
        for (std::uint32_t y = pass.first; written && y < image.height; y += pass.step) {
            std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * image.width), image.width, row.begin());
            written = EGifPutLine(gif, row.data(), static_cast<int>(image.width)) == GIF_OK;
        }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!written) return {};

    const std::uint32_t descriptorAt = 13 + (3u << colorBits);
    OvFile file;
    file.SetPath(path);
    file.Open(1, 1, 0);
    file.Seek(OvFile::SeekBegin, static_cast<std::int32_t>(descriptorAt));
    EXPECT_EQ(file.ReadByte(), 0x2C);
    file.Seek(OvFile::SeekCurrent, 9);
    Bytes pixels(std::size_t{image.width} * image.height, 0xEE);
    OvLZWDecoder decoder;
    decoder.Start(file);
    for (const Pass& pass : interlaced ? kInterlacePasses : kPlainPass)
        decoder.DecodeRows(pixels.data() + pass.first * image.width, image.width, PassRows(pass, image.height),
                           std::size_t{pass.step} * image.width);
    decoder.Finish();
    file.Close();
    return pixels;
}

// Random 256-color pixels clear the table every few thousand pixels: this image clears it more often
// than the encoder's table generations run before they start over, so strings of a long-past table
// must not be found again.
TEST(OvLZW, ManyHundredClearsDecodeBackInBothDecoders)
{
    const Image image = RandomImage(1200, 1000, 256, 5);
    EXPECT_EQ(Decode(Encode(image, 8), image.width, image.height), image.pixels);
    EXPECT_EQ(DecodeWithGiflib(image, 8, false), image.pixels);
}

// Long strings that run over row ends and over the ends of interlace passes, strings copied from
// earlier in the rows, and rows of one pixel, as giflib encodes them.
TEST(OvLZW, OurDecoderReadsGiflibsLongStringsOverRowEnds)
{
    struct Shape {
        std::uint32_t width, height;
        int colorBits;
    };
    const Shape shapes[] = {{1, 300, 2}, {3, 77, 2}, {17, 60, 4}, {640, 120, 8}, {1001, 33, 1}};
    for (const Shape& s : shapes)
        for (std::uint32_t kind = 0; kind < 4; ++kind) {
            const Image image = PatternImage(s.width, s.height, 1u << s.colorBits, kind);
            for (const bool interlaced : {false, true})
                EXPECT_EQ(EncodeWithGiflibDecodeOurs(image, s.colorBits, interlaced), image.pixels)
                    << s.width << "x" << s.height << " kind " << kind << (interlaced ? " interlaced" : " plain");
        }
}

TEST(OvLZW, GiflibAgreesWithBothDirections)
{
    struct Shape {
        std::uint32_t width, height;
        int colorBits;
    };
    const Shape shapes[] = {{320, 240, 8}, {333, 97, 2}, {1, 1, 1}, {64, 9, 4}, {500, 300, 1}};
    for (const Shape& s : shapes) {
        const Image image = RandomImage(s.width, s.height, 1u << s.colorBits, s.width + s.height);
        for (const bool interlaced : {false, true}) {
            EXPECT_EQ(DecodeWithGiflib(image, static_cast<std::uint8_t>(s.colorBits), interlaced), image.pixels)
                << s.width << "x" << s.height << (interlaced ? " interlaced" : " plain") << " ours -> giflib";
            EXPECT_EQ(EncodeWithGiflibDecodeOurs(image, s.colorBits, interlaced), image.pixels)
                << s.width << "x" << s.height << (interlaced ? " interlaced" : " plain") << " giflib -> ours";
        }
    }
}

#endif

}  // namespace
