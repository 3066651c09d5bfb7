// Fuzz target: the GIF writer and the LZW encoder on animations built from the fuzzer's bytes (screen,
// tables, frames anywhere on the screen, pixel indices inside and beyond their palette, every field
// of the control block and descriptor, comments and a loop count). What is written must read back
// with the same indices, tables and fields, and a counting sink must count exactly the bytes written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "OvCode/OvGIFComment.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"
#include "OvCode/OvIndexedImage.h"

namespace {

// These bounds keep each run small: screens up to 64 pixels a side, up to four frames, and up to
// two comments. A comment may reach 600 bytes, longer than one 255-byte GIF sub-block, so long
// comments must be split and joined again.
constexpr std::uint32_t kMaxScreenSide = 64;
constexpr std::uint32_t kMaxFrames = 4;
constexpr std::uint32_t kMaxComments = 2;
constexpr std::size_t kMaxCommentLength = 600;

// One frame as written. image holds the indices and info the fields it is written with, and both
// are compared after reading back.
struct Frame {
    std::unique_ptr<OvIndexedImage> image;
    OvGIFFrameInfo info;
};

// info keeps the global fields as built. Write hands the file a clone, so this copy remains for
// CheckGlobalInfo.
struct Animation {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<OvGIFGlobalInfo> info;
    std::vector<Frame> frames;
};

OvColorTable TableFrom(FuzzedDataProvider& input)
{
    // Each table has 1 to 256 colors and takes three bytes per color. Once the fuzzer's bytes run
    // out, FuzzedDataProvider returns zeros, so the remaining colors are black.
    OvColorTable table(input.ConsumeIntegralInRange<std::uint32_t>(1, 256));
    for (std::uint32_t i = 0; i < table.GetCount(); ++i) {
        table.SetColor(i, OvColor{input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>(),
                                  input.ConsumeIntegral<std::uint8_t>()});
    }
    return table;
}

std::unique_ptr<OvGIFGlobalInfo> GlobalInfoFrom(FuzzedDataProvider& input)
{
    auto info = std::make_unique<OvGIFGlobalInfo>();
    info->version = input.ConsumeBool() ? 1 : 0;
    info->hasColorTable = input.ConsumeBool();
    info->colorResolution = input.ConsumeIntegralInRange<std::uint8_t>(1, 8);
    info->sorted = input.ConsumeBool();
    // The table's bytes are consumed only when the flag is set, so that flag shifts how every
    // later field reads the input.
    if (info->hasColorTable) info->colorTable = TableFrom(input);
    info->backgroundIndex = input.ConsumeIntegral<std::uint8_t>();
    info->aspectRatio = input.ConsumeIntegral<std::uint8_t>();
    info->hasLoopCount = input.ConsumeBool();
    info->loopCount = input.ConsumeIntegral<std::uint16_t>();
    const std::uint32_t commentCount = input.ConsumeIntegralInRange<std::uint32_t>(0, kMaxComments);
    for (std::uint32_t i = 0; i < commentCount; ++i) {
        const std::vector<std::uint8_t> bytes =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, kMaxCommentLength));
        // A comment may be empty. CheckComments expects such comments to be absent from the file
        // read back.
        info->AddComment(std::make_unique<OvGIFComment>(std::uint32_t(bytes.size()), bytes.data()));
    }
    return info;
}

Frame FrameFrom(FuzzedDataProvider& input, std::uint32_t screenWidth, std::uint32_t screenHeight)
{
    Frame frame;
    OvGIFFrameInfo& info = frame.info;
    info.width = input.ConsumeIntegralInRange<std::uint16_t>(1, std::uint16_t(screenWidth));
    info.height = input.ConsumeIntegralInRange<std::uint16_t>(1, std::uint16_t(screenHeight));
    // Left and top keep the frame inside the screen. For example, on a 64-pixel screen a frame 40
    // pixels wide gets a left offset from 0 to 24.
    info.left = input.ConsumeIntegralInRange<std::uint16_t>(0, std::uint16_t(screenWidth - info.width));
    info.top = input.ConsumeIntegralInRange<std::uint16_t>(0, std::uint16_t(screenHeight - info.height));
    info.hasColorTable = input.ConsumeBool();
    info.sorted = input.ConsumeBool();
    info.interlaced = input.ConsumeBool();
    info.hasControl = input.ConsumeBool();
    info.delay = input.ConsumeIntegral<std::uint16_t>();
    info.userInput = input.ConsumeBool();
    // Disposal covers 0 through 7, every value of the three-bit field.
    info.disposal = input.ConsumeIntegralInRange<std::uint32_t>(0, 7);
    info.hasTransparency = input.ConsumeBool();
    info.transparentIndex = input.ConsumeIntegral<std::uint8_t>();
    // The table is always consumed and always becomes the image's palette, but info carries it
    // only when hasColorTable is set.
    const OvColorTable table = TableFrom(input);
    if (info.hasColorTable) info.colorTable = table;
    frame.image = std::make_unique<OvIndexedImage>(info.width, info.height, &table);
    // Mostly indices the palette has, sometimes any byte, as decoded files hold them.
    const std::uint32_t indexLimit = input.ConsumeBool() ? 256 : table.GetCount();
    OvPixelLock lock(*frame.image);
    for (std::uint32_t y = 0; y < info.height; ++y) {
        std::uint8_t* row = lock.Row(y);
        for (std::uint32_t x = 0; x < info.width; ++x) {
            row[x] = std::uint8_t(input.ConsumeIntegral<std::uint8_t>() % indexLimit);
        }
    }
    return frame;
}

Animation AnimationFrom(FuzzedDataProvider& input)
{
    Animation animation;
    animation.width = input.ConsumeIntegralInRange<std::uint32_t>(1, kMaxScreenSide);
    animation.height = input.ConsumeIntegralInRange<std::uint32_t>(1, kMaxScreenSide);
    animation.info = GlobalInfoFrom(input);
    const std::uint32_t frameCount = input.ConsumeIntegralInRange<std::uint32_t>(1, kMaxFrames);
    for (std::uint32_t i = 0; i < frameCount; ++i) animation.frames.push_back(FrameFrom(input, animation.width, animation.height));
    return animation;
}

// Writes the animation through the descriptor (mode 2) or into a counting sink (mode 6); returns the
// stream length the file layer counted.
std::uint32_t Write(Animation& animation, std::uint16_t mode, int handle)
{
    // A new file object is used for every write. The screen size, global info and frame count are
    // all set before Open.
    OvGIFFile file;
    file.SetScreenSize(animation.width, animation.height);
    file.SetGlobalInfo(animation.info->Clone());
    file.SetFrameCount(std::uint32_t(animation.frames.size()));
    file.Open(mode, 0, handle);
    for (Frame& frame : animation.frames) file.WriteFrame(*frame.image, frame.info);
    file.Close();
    // Read after Close, so the count covers the whole stream.
    return file.GetBytesWritten();
}

// The read table must have the padded count. ColorOrBlack makes entries beyond the written count
// compare as black.
bool SameTable(const OvColorTable& written, const OvColorTable& read)
{
    // Tables go out padded to a power of two with black entries.
    if (read.GetCount() != (1u << OvGIFFile::ColorBits(written.GetCount()))) return false;
    for (std::uint32_t i = 0; i < read.GetCount(); ++i) {
        const OvColor expected = written.ColorOrBlack(i);
        const OvColor got = read.ColorOrBlack(i);
        if (expected.red != got.red || expected.green != got.green || expected.blue != got.blue) return false;
    }
    return true;
}

// Walks the written and read lists in step, skipping empty written comments. Each remaining
// comment must match byte for byte, and no read comment may be left over.
void CheckComments(const OvGIFGlobalInfo& written, const OvGIFGlobalInfo& read)
{
    // Empty comments are not written.
    const OvListNode* readNode = read.comments.First();
    for (const OvListNode* node = written.comments.First(); node; node = node->next) {
        const auto& comment = *static_cast<const OvGIFComment*>(node->item);
        if (comment.GetLength() == 0) continue;
        FUZZ_CHECK(readNode != nullptr);
        const auto& got = *static_cast<const OvGIFComment*>(readNode->item);
        FUZZ_CHECK(std::equal(comment.GetData(), comment.GetData() + comment.GetLength(), got.GetData(),
                              got.GetData() + got.GetLength()));
        readNode = readNode->next;
    }
    FUZZ_CHECK(readNode == nullptr);
}

void CheckGlobalInfo(const OvGIFGlobalInfo& written, const OvGIFGlobalInfo& read)
{
    FUZZ_CHECK(read.version == written.version);
    FUZZ_CHECK(read.hasColorTable == written.hasColorTable);
    // Color resolution and the sorted flag are compared only when a global table was written.
    if (written.hasColorTable) {
        FUZZ_CHECK(SameTable(written.colorTable, read.colorTable));
        FUZZ_CHECK(read.colorResolution == written.colorResolution);
        FUZZ_CHECK(read.sorted == written.sorted);
    }
    FUZZ_CHECK(read.backgroundIndex == written.backgroundIndex);
    FUZZ_CHECK(read.aspectRatio == written.aspectRatio);
    FUZZ_CHECK(read.hasLoopCount == written.hasLoopCount);
    // The loop count is compared only when it was written.
    if (written.hasLoopCount) FUZZ_CHECK(read.loopCount == written.loopCount);
    CheckComments(written, read);
}

void CheckFrame(const Frame& written, const OvIndexedImage& read)
{
    const OvGIFFrameInfo& expected = written.info;
    // The reader must attach GIF frame fields to every frame it returns.
    const auto* got = dynamic_cast<const OvGIFFrameInfo*>(read.GetInfo());
    FUZZ_CHECK(got != nullptr);
    FUZZ_CHECK(got->left == expected.left && got->top == expected.top);
    FUZZ_CHECK(got->width == expected.width && got->height == expected.height);
    FUZZ_CHECK(got->interlaced == expected.interlaced);
    // The stream never holds a minimum code size below 2, whatever the palette needs.
    FUZZ_CHECK(got->codeSize == std::max<std::uint8_t>(expected.codeSize, 2));
    FUZZ_CHECK(got->hasColorTable == expected.hasColorTable);
    if (expected.hasColorTable) {
        FUZZ_CHECK(SameTable(expected.colorTable, got->colorTable));
        FUZZ_CHECK(got->sorted == expected.sorted);
    }
    FUZZ_CHECK(got->hasControl == expected.hasControl);
    // Control-block fields are compared only when a control block was written.
    if (expected.hasControl) {
        FUZZ_CHECK(got->delay == expected.delay && got->disposal == expected.disposal);
        FUZZ_CHECK(got->userInput == expected.userInput && got->hasTransparency == expected.hasTransparency);
        FUZZ_CHECK(got->transparentIndex == expected.transparentIndex);
    }
    const OvPixelLock writtenPixels(*written.image);
    const OvPixelLock readPixels(read);
    // Only the first width bytes of each row are compared, so row padding plays no part. Indices
    // beyond the palette must survive the round trip unchanged.
    for (std::uint32_t y = 0; y < expected.height; ++y) {
        FUZZ_CHECK(std::equal(writtenPixels.Row(y), writtenPixels.Row(y) + expected.width, readPixels.Row(y)));
    }
}

void CheckReadBack(const Animation& animation, int handle)
{
    OvGIFFile file;
    // Reads the same memory handle the first write filled. Frames come back in write order and are
    // checked one by one against the frames written.
    file.Open(OvFile::ModeRead, 1, handle);
    FUZZ_CHECK(file.screenWidth == animation.width && file.screenHeight == animation.height);
    FUZZ_CHECK(file.GetFrameCount() == animation.frames.size());
    const std::unique_ptr<OvImgFmtGlobalInfo> info = file.GetGlobalInfo();
    CheckGlobalInfo(*animation.info, dynamic_cast<const OvGIFGlobalInfo&>(*info));
    for (const Frame& frame : animation.frames) CheckFrame(frame, *file.ReadNextFrame());
    file.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    Animation animation = AnimationFrom(input);
    // An empty memory file receives the first write.
    const int handle = MemoryFileOf(nullptr, 0);
    try {
        const std::uint32_t written = Write(animation, OvFile::ModeWrite, handle);
        FUZZ_CHECK(written == ContentOf(handle).size());
        // A second write in counting mode, with no descriptor, must count exactly the same stream
        // length as the real write.
        FUZZ_CHECK(Write(animation, OvFile::ModeWrite | OvFile::ModeCount, 0) == written);
        CheckReadBack(animation, handle);
    } catch (const OvErrorCode& error) {
        // Every animation built here is writable and its stream readable: any error is a finding.
        std::fprintf(stderr, "OvErrorCode %u (%.*s line %u)\n", unsigned(error.GetCode()),
                     int(error.GetFileName().size()), error.GetFileName().data(), unsigned(error.GetLine()));
        // Aborting makes the fuzzer record the input that raised the error.
        std::abort();
    }
    // Every open in this run, for writing and for reading back, must leave the handle closed.
    FUZZ_CHECK(IsClosed(handle));
    return 0;
}
