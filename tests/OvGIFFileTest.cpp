// GIF stream reading and writing on small hand-made streams; decoded indices are checked against
// values worked out by hand and against giflib.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GifLibReader.h"
#include "GifTestFiles.h"
#include "OvImageTestSupport.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFComment.h"
#include "OvCode/OvGIFFile.h"

using gif_test::Bytes;
using gif_test::GifBuilder;
using gif_test::TempFile;

namespace {

// Holds everything ReadGif pulls out of one stream: the screen size from the header, the global
// info, and the decoded frames in stream order. The members own their objects, so a result stays
// usable after the temporary file behind it is gone.
struct ReadResult {
    std::uint32_t screenWidth = 0, screenHeight = 0;
    std::unique_ptr<OvGIFGlobalInfo> info;
    std::vector<std::unique_ptr<OvIndexedImage>> frames;
};

// Writes the bytes to a temporary file, opens it for reading and takes the header fields and
// global info first, then decodes each frame in turn. Any error raised while opening or decoding
// leaves this function, and the refusal tests below expect exactly that.
ReadResult ReadGif(const Bytes& bytes)
{
    TempFile temp(bytes);
    OvGIFFile file;
    file.SetPath(temp.Path().c_str());
    file.Open(OvFile::ModeRead, 1, 0);
    ReadResult result;
    result.screenWidth = file.screenWidth;
    result.screenHeight = file.screenHeight;
    // GetGlobalInfo hands over ownership of a base-class object; releasing it and re-wrapping it
    // through dynamic_cast gives access to the GIF-only fields such as loopCount and comments.
    result.info.reset(dynamic_cast<OvGIFGlobalInfo*>(file.GetGlobalInfo().release()));
    // Frames are decoded in stream order with ReadNextFrame, one per frame the file reports.
    for (std::uint32_t i = 0; i < file.GetFrameCount(); ++i) result.frames.push_back(file.ReadNextFrame());
    file.Close();
    return result;
}

// Casting a reference means a frame whose info is not GIF frame info throws std::bad_cast instead
// of returning null.
const OvGIFFrameInfo& InfoOf(const OvIndexedImage& image)
{
    return dynamic_cast<const OvGIFFrameInfo&>(*image.GetInfo());
}

// Walks the comment list from First along next, so the strings come out in list order. Each string
// is built from the comment's byte length, which keeps an empty comment as an empty string.
std::vector<std::string> Comments(const OvGIFGlobalInfo& info)
{
    std::vector<std::string> texts;
    for (const OvListNode* node = info.comments.First(); node; node = node->next) {
        const auto* comment = static_cast<const OvGIFComment*>(node->item);
        texts.emplace_back(reinterpret_cast<const char*>(comment->GetData()), comment->GetLength());
    }
    return texts;
}

// Copies 3 bytes per entry straight from the entry storage, so it relies on entries being stored
// as packed R, G, B bytes with no padding.
Bytes PaletteBytes(const OvColorTable& table)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(table.GetEntries());
    return Bytes(data, data + 3 * table.GetCount());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header and signature

TEST(OvGIFFileReadTest, HeaderFieldsAndGlobalTable)
{
    // Packed 0xDA: table, resolution 6, sorted, 8 entries.
    const Bytes bytes = GifBuilder().Text("GIF87a").Word(300).Word(200).Raw({0xDA, 5, 49}).Table(8).Trailer().bytes;
    // The header is 6 signature bytes, width and height as little-endian words, then the packed
    // byte, background index 5 and aspect byte 49. That makes 13 bytes, and the global table
    // starts right after them.
    const ReadResult gif = ReadGif(bytes);
    EXPECT_EQ(gif.screenWidth, 300u);
    EXPECT_EQ(gif.screenHeight, 200u);
    // A GIF87a signature reads as version 0; the writer test further down uses version 1 for
    // GIF89a.
    EXPECT_EQ(gif.info->version, 0u);
    EXPECT_TRUE(gif.info->hasColorTable);
    EXPECT_EQ(gif.info->colorResolution, 6);
    EXPECT_TRUE(gif.info->sorted);
    EXPECT_EQ(gif.info->colorCount, 8);
    EXPECT_EQ(gif.info->backgroundIndex, 5);
    EXPECT_EQ(gif.info->aspectRatio, 49);
    // 8 entries of 3 bytes give the 24 bytes from offset 13 to 37.
    EXPECT_EQ(PaletteBytes(gif.info->colorTable), Bytes(bytes.begin() + 13, bytes.begin() + 13 + 24));
    EXPECT_FALSE(gif.info->hasLoopCount);
    // The stream ends at the trailer without any image, so the file reports no frames.
    EXPECT_TRUE(gif.frames.empty());
}

// Wrong letters in the version part give errBadGIFVersion, and a wrong signature or a stream too
// short for one gives errNotGIF. A valid header must pass TestGIFHeader.
TEST(OvGIFFileReadTest, SignatureAndVersionAreChecked)
{
    const struct {
        std::string_view start;
        std::uint32_t error;
    } cases[] = {{"GIF89b", errBadGIFVersion}, {"GIF90a", errBadGIFVersion}, {"PNG89a", errNotGIF}, {"GI", errNotGIF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start));
        // Each stream holds only the given bytes, with no size fields or trailer, so the reader
        // must refuse it while still checking the signature.
        const Bytes bytes = GifBuilder().Text(c.start).bytes;
        ExpectError(c.error, [&] { ReadGif(bytes); });
        TempFile temp(bytes);
        OvFile file;
        file.SetPath(temp.Path().c_str());
        file.Open(OvFile::ModeRead, 1, 0);
        EXPECT_FALSE(OvGIFFile::TestGIFHeader(file));
        file.Close();
    }
    TempFile good(GifBuilder().Header(1, 1).Trailer().bytes);
    OvFile file;
    file.SetPath(good.Path().c_str());
    file.Open(OvFile::ModeRead, 1, 0);
    // The position is moved to 5 before the check. The true result shows that TestGIFHeader does
    // not judge the bytes from the current position.
    file.Seek(OvFile::SeekBegin, 5);
    EXPECT_TRUE(OvGIFFile::TestGIFHeader(file));
    file.Close();
}

// ---------------------------------------------------------------------------------------------
// Scanning the blocks

TEST(OvGIFFileReadTest, StrayZerosAreSkippedAndTheTrailerEndsTheStream)
{
    // Junk after the trailer, even an unknown block byte, is never read.
    const Bytes bytes = GifBuilder().Header(2, 2).Raw({0, 0}).Image2x2().Raw({0}).Trailer().Raw({0x99, 0x2C, 1}).bytes;
    // The two zero bytes between the header and the image, and the one after the image, are passed
    // over. A 0x99 block byte would otherwise be refused with errBadData, as the malformed-stream
    // cases show.
    const ReadResult gif = ReadGif(bytes);
    ASSERT_EQ(gif.frames.size(), 1u);
    // StoreBytes gives the indices row by row, so the 2 x 2 image reads 0, 1 / 2, 3.
    EXPECT_EQ(StoreBytes(*gif.frames[0]), (Bytes{0, 1, 2, 3}));
}

TEST(OvGIFFileReadTest, CommentsJoinTheirSubBlocksAndKeepFileOrder)
{
    // The sub-blocks of one comment are joined with nothing in between. The empty comment
    // extension still counts as a comment, and comments after the image still land in the global
    // info.
    const Bytes bytes = GifBuilder()
                            .Header(1, 1)
                            .Extension(0xFE, {"one ", "two ", "three"})
                            .Image1x1()
                            .Extension(0xFE, {})
                            .Extension(0xFE, {"last"})
                            .Trailer()
                            .bytes;
    const ReadResult gif = ReadGif(bytes);
    EXPECT_EQ(Comments(*gif.info), (std::vector<std::string>{"one two three", "", "last"}));
}

// Each case places its extensions between a 1 x 1 header and one image. The loop count is the
// little-endian word after the sub-block byte 1, so "\x01\x07\x01" gives 0x0107. When several loop
// blocks appear, the last one read wins.
TEST(OvGIFFileReadTest, ApplicationAndUnknownExtensions)
{
    const struct {
        const char* name;
        Bytes extensions;
        bool hasLoop;
        int loopCount;
    } cases[] = {
        {"loop count 0", GifBuilder().Extension(0xFF, {"NETSCAPE2.0", std::string_view("\x01\x00\x00", 3)}).bytes, true, 0},
        // The first block's data needs its length spelled out: it ends in a zero byte.
        {"later block overrides",
         GifBuilder()
             .Extension(0xFF, {"NETSCAPE2.0", std::string_view("\x01\x05\x00", 3)})
             .Extension(0xFF, {"NETSCAPE2.0", "\x01\x07\x01"})
             .bytes,
         true, 0x107},
        // The older twin of NETSCAPE2.0 is read the same way; the buffering sub-block that may follow
        // its loop is skipped.
        {"ANIMEXTS1.0", GifBuilder().Extension(0xFF, {"ANIMEXTS1.0", "\x01\x05\x01"}).bytes, true, 0x105},
        {"ANIMEXTS1.0 with a buffering sub-block",
         GifBuilder().Extension(0xFF, {"ANIMEXTS1.0", std::string_view("\x01\x00\x00", 3), std::string_view("\x02\x00\x04\x00\x00", 5)}).bytes,
         true, 0},
        {"NETSCAPE2.0, then ANIMEXTS1.0",
         GifBuilder().Extension(0xFF, {"NETSCAPE2.0", "\x01\x05\x01"}).Extension(0xFF, {"ANIMEXTS1.0", "\x01\x07\x02"}).bytes,
         true, 0x207},
        {"ANIMEXTS1.0, then NETSCAPE2.0",
         GifBuilder().Extension(0xFF, {"ANIMEXTS1.0", "\x01\x07\x02"}).Extension(0xFF, {"NETSCAPE2.0", "\x01\x05\x01"}).bytes,
         true, 0x105},
        // Identifiers are matched byte for byte, authentication code and length included.
        {"other authentication code", GifBuilder().Extension(0xFF, {"ANIMEXTS1.1", "\x01\x05\x01"}).bytes, false, 0},
        {"identifier in lower case", GifBuilder().Extension(0xFF, {"animexts1.0", "\x01\x05\x01"}).bytes, false, 0},
        {"identifier of 12 bytes", GifBuilder().Extension(0xFF, {"ANIMEXTS1.0x", "\x01\x05\x01"}).bytes, false, 0},
        {"other identifier, many sub-blocks", GifBuilder().Extension(0xFF, {"XMP DataXMP", "\x01\x05\x00", "abc", "d"}).bytes,
         false, 0},
        {"identifier not 11 bytes", GifBuilder().Extension(0xFF, {"NETSCAPE", "\x01\x05\x00"}).bytes, false, 0},
        {"loop sub-block not 3 bytes", GifBuilder().Extension(0xFF, {"NETSCAPE2.0", "\x01\x05\x00\x00", "xy"}).bytes, false, 0},
        // The terminator right after the identifier ends the block; the image after it is still found.
        {"no sub-block after the identifier", GifBuilder().Extension(0xFF, {"NETSCAPE2.0"}).bytes, false, 0},
        {"plain text", GifBuilder().Extension(0x01, {"0123456789AB", "hello"}).bytes, false, 0},
        {"unknown label", GifBuilder().Extension(0x42, {"x", "yz"}).bytes, false, 0},
    };
    // None of these extensions may add a comment or hide the image. Finding exactly one frame
    // shows that every sub-block, recognised or not, was skipped up to its zero terminator.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder builder;
        builder.Header(1, 1);
        // The extension bytes come from a separate builder with no header, so they are spliced in
        // raw between the header and the image.
        builder.bytes.insert(builder.bytes.end(), c.extensions.begin(), c.extensions.end());
        const ReadResult gif = ReadGif(builder.Image1x1().Trailer().bytes);
        EXPECT_EQ(gif.info->hasLoopCount, c.hasLoop);
        // When no loop block is recognised, loopCount stays at 0.
        EXPECT_EQ(gif.info->loopCount, c.loopCount);
        EXPECT_EQ(gif.info->comments.Count(), 0u);
        EXPECT_EQ(gif.frames.size(), 1u);
    }
}

// A control extension applies to the next image only. The second one replaces the first, and the
// one after the last image is dropped at the trailer.
TEST(OvGIFFileReadTest, SecondControlExtensionBeforeAnImageWins)
{
    // In the packed byte 0x0B, bits 4 to 2 hold 010 (disposal 2), bit 1 the user-input flag and
    // bit 0 the transparency flag.
    const Bytes bytes = GifBuilder()
                            .Header(1, 1)
                            .Control(0x04, 10, 0)
                            .Control(0x0B, 25, 1)  // disposal 2, user input, transparent
                            .Image1x1()
                            .Image1x1()
                            .Control(0x00, 99, 0)  // claimed by no image
                            .Trailer()
                            .bytes;
    const ReadResult gif = ReadGif(bytes);
    ASSERT_EQ(gif.frames.size(), 2u);
    const OvGIFFrameInfo& first = InfoOf(*gif.frames[0]);
    EXPECT_TRUE(first.hasControl);
    EXPECT_EQ(first.disposal, 2u);
    EXPECT_TRUE(first.userInput);
    EXPECT_TRUE(first.hasTransparency);
    EXPECT_EQ(first.delay, 25);
    EXPECT_EQ(first.transparentIndex, 1);
    const OvGIFFrameInfo& second = InfoOf(*gif.frames[1]);
    // The second image follows the first directly, so it gets no control data and keeps a delay of
    // 0 and disposal 0.
    EXPECT_FALSE(second.hasControl);
    EXPECT_EQ(second.delay, 0);
    EXPECT_EQ(second.disposal, 0u);
}

TEST(OvGIFFileReadTest, DescriptorFieldsAndPalettes)
{
    // The descriptor's packed byte 0xA1 sets bit 7 (local table) and bit 5 (sorted), leaves bit 6
    // (interlace) clear, and its size bits 001 give 2^(1+1) = 4 entries.
    const Bytes bytes = GifBuilder()
                            .Header(4, 4, 4)
                            .Descriptor(1, 2, 2, 2, 0xA0 | 0x01)  // local sorted table of 4 entries
                            .Table(4, 50)
                            .Pixels0123()
                            .Descriptor(2, 3, 1, 1)
                            .Pixel1x1()
                            .Trailer()
                            .bytes;
    const ReadResult gif = ReadGif(bytes);
    ASSERT_EQ(gif.frames.size(), 2u);
    const OvGIFFrameInfo& local = InfoOf(*gif.frames[0]);
    EXPECT_EQ(local.left, 1);
    EXPECT_EQ(local.top, 2);
    EXPECT_EQ(local.width, 2);
    EXPECT_EQ(local.height, 2);
    EXPECT_TRUE(local.hasColorTable);
    EXPECT_TRUE(local.sorted);
    EXPECT_FALSE(local.interlaced);
    EXPECT_EQ(local.codeSize, 2);
    // The expected bytes follow i×50, i×100, i×150 modulo 256 for entry i. For entry 3 that is
    // 150, 300 → 44 and 450 → 194.
    EXPECT_EQ(PaletteBytes(gif.frames[0]->GetColorTable()), (Bytes{0, 0, 0, 50, 100, 150, 100, 200, 44, 150, 44, 194}));
    EXPECT_TRUE(gif.frames[0]->GetColorTable().Equals(local.colorTable));
    EXPECT_FALSE(InfoOf(*gif.frames[1]).hasColorTable);
    // A frame without its own table takes the global one.
    EXPECT_TRUE(gif.frames[1]->GetColorTable().Equals(gif.info->colorTable));
}

TEST(OvGIFFileReadTest, WithoutAnyTableTheFrameHasAnEmptyPaletteAndCannotBeWrittenBack)
{
    // With a global table size of 0 and no local table, the indices still decode, but the frame's
    // palette is empty.
    const ReadResult gif = ReadGif(GifBuilder().Header(2, 2, 0).Image2x2().Trailer().bytes);
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0]->GetColorTable().GetCount(), 0u);
    EXPECT_EQ(StoreBytes(*gif.frames[0]), (Bytes{0, 1, 2, 3}));
    OvGIFFile out;
    out.SetScreenSize(2, 2);
    out.SetFrameCount(1);
    // Opening with ModeCount and no path writes to a counting sink, so nothing reaches the disk.
    out.Open(OvFile::ModeWrite | OvFile::ModeCount, 1, 0);
    OvGIFFrameInfo info = InfoOf(*gif.frames[0]);
    // Writing needs a palette to derive the code size from, so an empty one is refused with
    // errBadValue.
    ExpectError(errBadValue, [&] { out.WriteFrame(*gif.frames[0], info); });
    out.Close();
}

// Checks that frames can be revisited by index. The info of a frame is always read before its
// image.
TEST(OvGIFFileReadTest, FramesCanBeReadInAnyOrder)
{
    const Bytes bytes = GifBuilder().Header(2, 2).Control(0, 7, 0).Image1x1(1, 1).Image2x2().Trailer().bytes;
    TempFile temp(bytes);
    OvGIFFile file;
    file.SetPath(temp.Path().c_str());
    file.Open(OvFile::ModeRead, 1, 0);
    // The first frame is the 1 x 1 image at (1, 1) carrying the control extension with delay 7.
    // The second is the 2 x 2 image.
    EXPECT_EQ(file.CountFrames(), 2u);
    file.SeekFrame(1);
    file.ReadFrameInfo();
    EXPECT_EQ(file.ReadFrameImage()->GetWidth(), 2u);
    file.SeekFrame(0);
    const auto info = file.ReadFrameInfo();
    EXPECT_EQ(dynamic_cast<const OvGIFFrameInfo&>(*info).delay, 7);
    EXPECT_EQ(InfoOf(*file.ReadFrameImage()).left, 1);
    // Valid indices run from 0 to the frame count minus one, so 2 is refused for a two-frame
    // stream.
    ExpectError(errBadArgument, [&] { file.SeekFrame(2); });
    file.Close();
}

// ---------------------------------------------------------------------------------------------
// Refused input: every fault is a clear error, never a crash or a hang.

TEST(OvGIFFileReadTest, MalformedStreamsAreRefused)
{
    // Each case builds a fresh header, because the builder calls change the builder they are made
    // on.
    const auto header = [] { return GifBuilder().Header(2, 2); };
    // Takes the stream by value and drops the last count bytes. Count must not exceed the stream's
    // length.
    const auto WithoutLast = [](Bytes bytes, std::size_t count) { return Bytes(bytes.begin(), bytes.end() - count); };
    const struct {
        const char* name;
        Bytes bytes;
        std::uint32_t error;
    } cases[] = {
        {"truncated in the header", GifBuilder().Text("GIF89a").Raw({2, 0}).bytes, errEndOfFile},
        {"truncated in the global table", GifBuilder().Text("GIF89a").Word(1).Word(1).Raw({0x87, 0, 0, 1, 2}).bytes, errEndOfFile},
        {"no trailer", header().Image2x2().bytes, errEndOfFile},
        {"truncated in the image data", WithoutLast(header().Image2x2().bytes, 3), errEndOfFile},
        {"truncated in a comment", header().Raw({0x21, 0xFE, 10, 'a'}).bytes, errEndOfFile},
        {"unknown block byte", header().Raw({0x99}).Image2x2().Trailer().bytes, errBadData},
        {"control block size not 4", header().Raw({0x21, 0xF9, 3, 0, 0, 0, 0}).Image2x2().Trailer().bytes, errBadData},
        {"minimum code size 12", header().Descriptor(0, 0, 1, 1).Raw({12, 2, 0, 0, 0}).Trailer().bytes, errBadData},
        // Code 7 after the clear code names no table entry.
        {"code the table cannot explain", header().Descriptor(0, 0, 2, 2).Raw({2, 1, 0x3C, 0}).Trailer().bytes, errBadData},
        {"frame one pixel beyond the screen width", header().Descriptor(1, 0, 2, 2).Pixels0123().Trailer().bytes, errBadData},
        {"frame one pixel beyond the screen height", header().Descriptor(0, 1, 2, 2).Pixels0123().Trailer().bytes, errBadData},
        {"frame left of the screen's right edge", header().Image1x1(2, 0).Trailer().bytes, errBadData},
        {"zero-width frame", header().Descriptor(0, 0, 0, 2).Pixel1x1().Trailer().bytes, errBadData},
        {"zero-height frame", header().Descriptor(0, 0, 2, 0).Pixel1x1().Trailer().bytes, errBadData},
        {"zero screen", GifBuilder().Header(0, 0).Image1x1().Trailer().bytes, errBadData},
        {"declared 65535 x 65535", GifBuilder().Header(65535, 65535).Descriptor(0, 0, 65535, 65535).Pixel1x1().Trailer().bytes,
         errOutOfMemory},
    };
    // Every case must end in its own error code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectError(c.error, [&] { ReadGif(c.bytes); });
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Writes the frames under the given global info (a default one when null) and returns the stream.
Bytes WriteGif(std::uint32_t screenWidth, std::uint32_t screenHeight, std::unique_ptr<OvGIFGlobalInfo> info,
               const std::vector<std::pair<OvIndexedImage*, OvGIFFrameInfo*>>& frames)
{
    // Every setting is made before Open and the frames are written in vector order. The temporary
    // file is read back only after Close. A null info leaves the file's own default global info.
    TempFile temp;
    OvGIFFile file;
    file.SetPath(temp.Path().c_str());
    file.SetScreenSize(screenWidth, screenHeight);
    if (info) file.SetGlobalInfo(std::move(info));
    file.SetFrameCount(std::uint32_t(frames.size()));
    file.Open(OvFile::ModeWrite, 1, 0);
    for (const auto& [image, frameInfo] : frames) file.WriteFrame(*image, *frameInfo);
    file.Close();
    return temp.Contents();
}

// Builds a palette where entry i is (i, 255 − i, 7), so each entry is told apart in written bytes,
// then fills the image row by row from pixels.
std::unique_ptr<OvIndexedImage> Indexed(std::uint32_t width, std::uint32_t height, std::uint32_t colors, const Bytes& pixels)
{
    OvColorTable table(colors);
    for (std::uint32_t i = 0; i < colors; ++i) table.SetColor(i, OvColor{std::uint8_t(i), std::uint8_t(255 - i), 7});
    auto image = std::make_unique<OvIndexedImage>(width, height, &table);
    SetStoreBytes(*image, pixels);
    return image;
}

// The file creates the frame info suited to the image; the cast reaches the GIF fields.
std::unique_ptr<OvGIFFrameInfo> FrameInfoFor(OvGIFFile& file, OvIndexedImage& image)
{
    return std::unique_ptr<OvGIFFrameInfo>(dynamic_cast<OvGIFFrameInfo*>(file.CreateFrameInfo(image).release()));
}

}  // namespace

// Writes one pixel with a two-entry palette and compares the whole stream byte for byte.
TEST(OvGIFFileWriteTest, OnePixelFrameIsByteExact)
{
    OvGIFFile maker;
    const auto image = Indexed(1, 1, 2, {0});
    const auto info = FrameInfoFor(maker, *image);
    EXPECT_EQ(info->codeSize, 1);
    EXPECT_FALSE(info->hasControl);
    // CreateFrameInfo gives disposal 1 and no control extension, and the stream comes out as
    // GIF87a.
    EXPECT_EQ(info->disposal, 1u);
    const Bytes written = WriteGif(1, 1, nullptr, {{image.get(), info.get()}});
    // The header's packed byte is 0, so there is no global table. The descriptor byte 0x80 gives a
    // local table with size bits 0, meaning 2^(0+1) = 2 entries: (0, 255, 7) and (1, 254, 7).
    const Bytes expected = GifBuilder()
                               .Text("GIF87a")
                               .Word(1)
                               .Word(1)
                               .Raw({0, 0, 0})
                               .Descriptor(0, 0, 1, 1, 0x80)
                               .Raw({0, 255, 7, 1, 254, 7})
                               .Pixel1x1()
                               .Trailer()
                               .bytes;
    EXPECT_EQ(written, expected);
    EXPECT_EQ(info->codeSize, 1);  // ColorBits of two entries; the stream raises it to 2
}

TEST(OvGIFFileWriteTest, HeaderLoopBlockCommentsAndControl)
{
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->hasColorTable = true;
    global->colorResolution = 8;
    global->sorted = true;
    global->colorTable.SetCount(3);
    global->colorTable.SetColor(0, OvColor{0, 0, 0});
    global->colorTable.SetColor(1, OvColor{0, 0, 0});
    global->colorTable.SetColor(2, OvColor{9, 8, 7});
    global->backgroundIndex = 2;
    global->aspectRatio = 17;
    global->hasLoopCount = true;
    global->loopCount = 0x0102;
    const std::string longText(300, 'c');
    global->AddComment(std::make_unique<OvGIFComment>(std::uint32_t(longText.size()),
                                                      reinterpret_cast<const std::uint8_t*>(longText.data())));
    global->AddComment(std::make_unique<OvGIFComment>());
    const auto image = Indexed(2, 2, 4, {0, 1, 2, 3});
    OvGIFFrameInfo info;
    info.width = info.height = 2;
    info.hasColorTable = false;
    info.disposal = 3;
    info.userInput = true;
    info.hasTransparency = true;
    info.transparentIndex = 3;
    info.delay = 0x0304;
    const Bytes written = WriteGif(2, 2, std::move(global), {{image.get(), &info}});

    GifBuilder expected;
    // Packed 0xF9 sets the global table flag, resolution bits 111 (8 bits), sorted, and size bits
    // 001 for 4 entries. The three colours are padded with one black entry to fill 12 bytes, then
    // background 2 and aspect 17 follow.
    expected.Text("GIF89a").Word(2).Word(2).Raw({0xF9, 2, 17, 0, 0, 0, 0, 0, 0, 9, 8, 7, 0, 0, 0});
    // The loop block is sub-block length 3, byte 1, then 0x0102 as the bytes 2, 1, then the zero
    // terminator.
    expected.Raw({0x21, 0xFF, 11}).Text("NETSCAPE2.0").Raw({3, 1, 2, 1, 0});
    // The 300-byte comment is split into a 255-byte and a 45-byte sub-block. The empty comment
    // produces no extension at all.
    expected.Raw({0x21, 0xFE, 255}).Text(longText.substr(0, 255)).Raw({45}).Text(longText.substr(255)).Raw({0});
    // 0x0F is disposal 3 shifted into bits 4 to 2 (0x0C), plus user input (0x02) and transparency
    // (0x01).
    expected.Control(0x0F, 0x0304, 3).Image2x2().Trailer();
    EXPECT_EQ(written, expected.bytes);
    // The writer stores the code size on the frame info: 4 palette entries need 2 bits.
    EXPECT_EQ(info.codeSize, 2);
}

TEST(OvGIFFileWriteTest, EmptyGlobalTableIsLeftOutAndVersionIsKept)
{
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->hasColorTable = true;
    global->colorResolution = 8;
    // The file owns the global info after SetGlobalInfo; this raw pointer is only read while the
    // file still holds it.
    OvGIFGlobalInfo* kept = global.get();
    const auto image = Indexed(1, 1, 2, {0});
    OvGIFFrameInfo info;
    info.width = info.height = 1;
    info.colorTable.Assign(image->GetColorTable());
    TempFile temp;
    OvGIFFile file;
    file.SetPath(temp.Path().c_str());
    file.SetScreenSize(1, 1);
    file.SetGlobalInfo(std::move(global));
    file.SetFrameCount(1);
    file.Open(OvFile::ModeWrite, 1, 0);
    file.WriteFrame(*image, info);
    // A global table flag with no entries is cleared by the writer during WriteFrame, and the
    // header then carries no table.
    EXPECT_FALSE(kept->hasColorTable);
    file.Close();
    const Bytes written = temp.Contents();
    // An 87a stream keeps its version although a control extension follows.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 13), (Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0}));
}

TEST(OvGIFFileWriteTest, CountingSinkCountsTheWholeStream)
{
    const auto image = Indexed(3, 2, 5, {0, 1, 2, 3, 4, 4});
    OvGIFFile file;
    auto info = FrameInfoFor(file, *image);
    // The same image and info are written twice, so the real stream holds two identical frames.
    const Bytes written = WriteGif(3, 2, nullptr, {{image.get(), info.get()}, {image.get(), info.get()}});
    file.SetScreenSize(3, 2);
    file.SetFrameCount(2);
    file.Open(OvFile::ModeWrite | OvFile::ModeCount, 1, 0);
    file.WriteFrame(*image, *info);
    file.WriteFrame(*image, *info);
    file.Close();
    // The counting sink reports exactly the size of the stream written to disk, trailer 0x3B
    // included.
    EXPECT_EQ(file.Size(), written.size());
    EXPECT_EQ(written.back(), 0x3B);
    EXPECT_TRUE(file.TakeKeptBytes().empty());  // a plain counting sink keeps nothing

    // Asked to, the sink keeps the stream it counts; a new Open starts it empty, so the second
    // stream is kept alone.
    for (int round = 0; round < 2; ++round) {
        file.SetScreenSize(3, 2);
        file.SetFrameCount(2);
        file.Open(OvFile::ModeWrite | OvFile::ModeCount | OvFile::ModeKeep, 1, 0);
        file.WriteFrame(*image, *info);
        file.WriteFrame(*image, *info);
        file.Close();
        EXPECT_EQ(file.Size(), written.size());
    }
    // After two rounds, the kept bytes equal one stream, not two.
    EXPECT_EQ(file.TakeKeptBytes(), written);
}

// Frames encoded apart from the file, as the engine encodes them on several threads, and written in
// order afterwards make the stream that writing the frames directly makes.
TEST(OvGIFFileWriteTest, FramesEncodedAheadWriteTheSameStream)
{
    const auto plain = Indexed(3, 2, 5, {0, 1, 2, 3, 4, 4});
    const auto interlaced = Indexed(2, 5, 2, {0, 1, 1, 0, 0, 0, 1, 1, 3, 0});
    OvGIFFile maker;
    const auto plainInfo = FrameInfoFor(maker, *plain);
    const auto interlacedInfo = FrameInfoFor(maker, *interlaced);
    interlacedInfo->interlaced = true;
    interlacedInfo->hasControl = true;
    // The interlaced frame is 2 × 5 on a 3 × 5 screen, so the screen takes the widest and tallest
    // of the two frames.
    const Bytes direct = WriteGif(3, 5, nullptr, {{plain.get(), plainInfo.get()}, {interlaced.get(), interlacedInfo.get()}});

    // The code sizes are cleared so that the checks below show EncodeImageData setting them
    // itself.
    plainInfo->codeSize = interlacedInfo->codeSize = 0;
    const Bytes plainData = OvGIFFile::EncodeImageData(*plain, *plainInfo);
    const Bytes interlacedData = OvGIFFile::EncodeImageData(*interlaced, *interlacedInfo);
    // ColorBits(5) is 3, since 2^2 = 4 entries are too few.
    EXPECT_EQ(plainInfo->codeSize, 3);
    EXPECT_EQ(interlacedInfo->codeSize, 2);  // index 3 lies beyond the two entries
    // The encoded data starts with the minimum code size byte and ends with the zero block
    // terminator.
    EXPECT_EQ(plainData.front(), 3);
    EXPECT_EQ(plainData.back(), 0);
    TempFile temp;
    OvGIFFile file;
    file.SetPath(temp.Path().c_str());
    file.SetScreenSize(3, 5);
    file.SetFrameCount(2);
    file.Open(OvFile::ModeWrite, 1, 0);
    // Each call returns the number of frames written so far: 1, then 2.
    EXPECT_EQ(file.WriteEncodedFrame(*plainInfo, plainData), 1u);
    EXPECT_EQ(file.WriteEncodedFrame(*interlacedInfo, interlacedData), 2u);
    file.Close();
    EXPECT_EQ(temp.Contents(), direct);
}

TEST(OvGIFFileWriteTest, MismatchedOrEmptyInputIsRefused)
{
    const auto image = Indexed(2, 2, 4, {0, 1, 2, 3});
    OvGIFFrameInfo wrongSize;
    wrongSize.width = 3;
    wrongSize.height = 2;
    OvGIFFrameInfo emptyLocal;
    emptyLocal.width = emptyLocal.height = 2;
    OvGIFFile file;
    file.SetScreenSize(2, 2);
    file.SetFrameCount(2);
    file.Open(OvFile::ModeWrite | OvFile::ModeCount, 1, 0);
    // The info claims 3 × 2 for a 2 × 2 image. The second info has no usable palette.
    ExpectError(errBadValue, [&] { file.WriteFrame(*image, wrongSize); });
    ExpectError(errBadValue, [&] { file.WriteFrame(*image, emptyLocal); });
    // Encoding apart from a file checks the same: the size, and a palette to take the code size from.
    ExpectError(errBadValue, [&] { OvGIFFile::EncodeImageData(*image, wrongSize); });
    ExpectError(errBadValue, [&] { OvGIFFile::EncodeImageData(*Indexed(2, 2, 0, {0, 0, 0, 0}), emptyLocal); });
    file.Close();
    ExpectError(errBadValue, [] { OvGIFFile::ColorBits(0); });
    ExpectError(errBadValue, [] { OvGIFFile::ColorBits(257); });
    // ColorBits gives the smallest b of at least 1 with 2^b ≥ count. For 129 that is 8, because
    // 2^7 = 128 falls short.
    const std::pair<std::uint32_t, std::uint8_t> bits[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {128, 7}, {129, 8}, {256, 8}};
    for (const auto& [count, expected] : bits) EXPECT_EQ(OvGIFFile::ColorBits(count), expected) << count;
}

#ifdef VARIVEZ_HAVE_GIFLIB

// Interlaced frames of every pass pattern and pixels beyond the palette, written by the writer
// and read back by both giflib and the reader.
TEST(OvGIFFileWriteTest, InterlacedAndOutOfPaletteFramesReadBackByGiflibAndTheReader)
{
    const struct {
        std::uint32_t width, height, colors;
        bool interlaced;
    } cases[] = {{3, 1, 4, true}, {3, 2, 4, true}, {3, 5, 4, true}, {7, 19, 16, true}, {300, 40, 256, false},
                 {5, 9, 3, false}, {4, 4, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bytes pixels(c.width * c.height);
        // Row r holds values derived from r, so a row written in the wrong place shows. With a
        // palette of 3 or 2 entries, some indices lie beyond it.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i / c.width) * 5 + (i % c.width) % 3);
        const auto image = Indexed(c.width, c.height, c.colors, pixels);
        OvGIFFrameInfo info;
        info.width = std::uint16_t(c.width);
        info.height = std::uint16_t(c.height);
        // Copying the image's palette into the info gives the frame a local table, since no global
        // one is set.
        info.colorTable.Assign(image->GetColorTable());
        info.interlaced = c.interlaced;
        const Bytes written = WriteGif(c.width, c.height, nullptr, {{image.get(), &info}});

        // giflib must decode the written stream with the same interlace flag and indices. Then the
        // reader must give the same indices too.
        const giflib_view::Gif reference = giflib_view::Slurp(written);
        ASSERT_TRUE(reference.ok) << reference.error;
        ASSERT_EQ(reference.frames.size(), 1u);
        EXPECT_EQ(reference.frames[0].interlaced, c.interlaced);
        EXPECT_EQ(reference.frames[0].indices, pixels);
        const ReadResult back = ReadGif(written);
        EXPECT_EQ(StoreBytes(*back.frames[0]), pixels);
    }
}

// The hand-made fixtures decode as giflib decodes them.
TEST(OvGIFFileReadTest, FixturesDecodeAsGiflibDoes)
{
    const Bytes fixtures[] = {
        GifBuilder().Header(2, 2).Image2x2().Trailer().bytes,
        GifBuilder().Header(1, 1).Image1x1().Trailer().bytes,
        GifBuilder().Header(4, 4, 4).Descriptor(1, 2, 2, 2, 0x81).Table(4, 50).Pixels0123().Trailer().bytes,
    };
    for (const Bytes& bytes : fixtures) {
        const giflib_view::Gif reference = giflib_view::Slurp(bytes);
        ASSERT_TRUE(reference.ok);
        const ReadResult gif = ReadGif(bytes);
        ASSERT_EQ(gif.frames.size(), reference.frames.size());
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            EXPECT_EQ(StoreBytes(*gif.frames[i]), reference.frames[i].indices);
            // The palette of every frame, local or global, must match the one giflib reports byte
            // for byte.
            EXPECT_EQ(PaletteBytes(gif.frames[i]->GetColorTable()), reference.frames[i].palette);
        }
    }
}

#endif
