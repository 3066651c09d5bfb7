/*
 * Reads and writes GIF streams for the OvImageFile frame protocol. ReadHeader must run before
 * ScanFrames, because the scan stores comments and the loop count in the OvGIFGlobalInfo that
 * ReadHeader creates. ScanFrames walks the blocks once and records one OvGIFFrameEntry per image.
 * A frame is read by SeekFrame, ReadFrameInfo and ReadFrameImage in that order; the last relies on
 * the file sitting just after the descriptor's code size byte and takes over the cached frameInfo.
 * Writing emits the header, global table, loop block and comments, then each frame's optional
 * control, its descriptor and its pre-encoded LZW data, then the trailer.
 */
#include "OvCode/OvGIFFile.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFComment.h"
#include "OvCode/OvLZWDecoder.h"
#include "OvCode/OvLZWEncoder.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvOwnedItems.h"

namespace {

// Block introducers and extension labels of the GIF89a stream.
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;

// Bits of the packed fields. The low three bits hold n, and a table of that field has 2^(n+1)
// entries.
constexpr std::uint8_t kTableFlag = 0x80;
constexpr std::uint8_t kInterlaceFlag = 0x40;
constexpr std::uint8_t kLocalSortFlag = 0x20;
constexpr std::uint8_t kGlobalSortFlag = 0x08;

// An application identifier is 8 bytes of name and 3 of authentication code, matched byte for byte.
constexpr std::uint32_t kIdentifierLength = 11;
// The looping block that is written.
constexpr char kLoopIdentifier[] = "NETSCAPE2.0";
// The looping blocks that are read: ANIMEXTS1.0 is the older twin of NETSCAPE2.0 with the same
// sub-block layout, written by older animation tools and still honoured by browsers, so its loop is
// read the same way and written back as NETSCAPE2.0.
constexpr const char* kReadLoopIdentifiers[] = {kLoopIdentifier, "ANIMEXTS1.0"};
// A sub-block's size is one byte, so comments are read and written in pieces of at most this many
// bytes.
constexpr std::uint32_t kMaxSubBlock = 255;

// Rows of one decoding or encoding pass: the first row and the distance to the next.
struct RowPass {
    std::uint32_t firstRow;
    std::uint32_t step;
};
constexpr RowPass kPlainPasses[] = {{0, 1}};
// Interlaced GIF order: every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd
// from 1.
constexpr RowPass kInterlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Calls visit(firstRow, rowCount, step) for every pass that has rows, in stream order.
template <class Visit>
void ForEachPass(std::uint32_t height, bool interlaced, Visit visit)
{
    const std::span<const RowPass> passes = interlaced ? std::span<const RowPass>(kInterlacedPasses)
                                                       : std::span<const RowPass>(kPlainPasses);
    for (const RowPass& pass : passes) {
        // The row count is the ceiling of (height − firstRow) / step. For height 10 the interlaced
        // passes give 2 (rows 0, 8), 1 (4), 2 (2, 6) and 5 (1..9) rows, ten in all. For height 3
        // the pass starting at 4 is skipped.
        if (height > pass.firstRow) visit(pass.firstRow, (height - pass.firstRow + pass.step - 1) / pass.step, pass.step);
    }
}

// Reads the signature and the version: 0 for "87a", 1 for "89a".
std::uint32_t ReadVersion(OvFile& file)
{
    char bytes[3] = {};
    // Rewinds first so that the check holds wherever the file position was left.
    file.Seek(OvFile::SeekBegin, 0);
    if (file.Read(bytes, 3) != 3 || std::memcmp(bytes, "GIF", 3) != 0) throw OV_ERROR(errNotGIF);
    // Cleared so that a short read of the version leaves zeros, which match neither version and
    // end in errBadGIFVersion.
    std::memset(bytes, 0, sizeof bytes);
    file.Read(bytes, 3);
    if (std::memcmp(bytes, "87a", 3) == 0) return 0;
    if (std::memcmp(bytes, "89a", 3) == 0) return 1;
    throw OV_ERROR(errBadGIFVersion);
}

bool IsLoopIdentifier(const char (&identifier)[kIdentifierLength])
{
    // All 11 bytes are compared; each literal has 12 bytes with its NUL, so the comparison stays
    // inside it.
    return std::any_of(std::begin(kReadLoopIdentifiers), std::end(kReadLoopIdentifiers), [&](const char* loopIdentifier) {
        return std::memcmp(identifier, loopIdentifier, kIdentifierLength) == 0;
    });
}

// The largest pixel index of the image.
std::uint8_t MaxIndex(const OvIndexedImage& image)
{
    std::uint8_t largest = 0;
    OvPixelLock lock(image);
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y) {
        const std::uint8_t* row = lock.Row(y);
        // Only the first GetWidth bytes of each row are examined, so row padding cannot raise the
        // result.
        largest = std::max(largest, *std::max_element(row, row + image.GetWidth()));
    }
    return largest;
}

}  // namespace

OvGIFFile::~OvGIFFile()
{
    ReleaseFrames();
}

std::uint8_t OvGIFFile::ColorBits(std::uint32_t count)
{
    // For count 5 the loop stops at 3, because 8 ≥ 5. Count 1 gives 1 and count 256 gives 8.
    if (count == 0 || count > 256) throw OV_ERROR(errBadValue);
    std::uint8_t bits = 1;
    while ((1u << bits) < count) ++bits;
    return bits;
}

bool OvGIFFile::TestGIFHeader(OvFile file)
{
    try {
        ReadVersion(file);
    } catch (const OvErrorCode& error) {
        // Only a wrong signature or version means "not GIF"; any other error, such as a read
        // failure, is passed on.
        if (error.GetCode() == errNotGIF || error.GetCode() == errBadGIFVersion) return false;
        throw;
    }
    return true;
}

OvGIFGlobalInfo& OvGIFFile::GIFGlobalInfo() const
{
    // Null or non-GIF global info is refused with errBadArgument rather than dereferenced.
    auto* info = dynamic_cast<OvGIFGlobalInfo*>(globalInfo.get());
    if (!info) throw OV_ERROR(errBadArgument);
    return *info;
}

std::uint32_t OvGIFFile::CountFrames() const
{
    return frames.Count();
}

// ---------------------------------------------------------------------------------------------
// Reading

void OvGIFFile::ReadHeader()
{
    auto info = OV_NEW(OvGIFGlobalInfo);
    // A fresh read starts with no claimed memory.
    memoryClaimed = 0;
    info->version = ReadVersion(*this);
    screenWidth = ReadWord();
    screenHeight = ReadWord();
    const std::uint8_t packed = ReadByte();
    info->hasColorTable = packed & kTableFlag;
    // Low bits 3 give 1 << 4 = 16 colours.
    info->colorCount = info->hasColorTable ? std::uint16_t(1u << ((packed & 7) + 1)) : 0;
    // Bits 4 to 6 hold the colour resolution minus one.
    info->colorResolution = ((packed >> 4) & 7) + 1;
    info->sorted = packed & kGlobalSortFlag;
    info->backgroundIndex = ReadByte();
    info->aspectRatio = ReadByte();
    // The global table follows the logical screen descriptor directly.
    if (info->hasColorTable) ReadColorTable(info->colorTable, info->colorCount);
    globalInfo = std::move(info);
}

void OvGIFFile::ReadColorTable(OvColorTable& table, std::uint32_t count)
{
    table.SetCount(count);
    // Three bytes per entry are read straight into the table after it is sized.
    Read(table.GetEntries(), count * 3);
}

void OvGIFFile::SkipBytes(std::uint32_t count)
{
    Seek(SeekCurrent, std::int32_t(count));
}

void OvGIFFile::SkipSubBlocks()
{
    // Each sub-block is a size byte followed by that many bytes. The zero size that ends the run
    // is consumed too, so the file sits at the next block.
    for (std::uint8_t size = ReadByte(); size != 0; size = ReadByte()) SkipBytes(size);
}

std::uint32_t OvGIFFile::ScanFrames()
{
    // Clears any control left pending from an earlier scan, so it cannot be attached to the first
    // image.
    pendingControl = false;
    for (;;) {
        switch (ReadByte()) {
        case 0x00:
            // Stray zero bytes between blocks are skipped.
            break;  // stray zero bytes between blocks are tolerated
        case kTrailer:
            frameCount = frames.Count();
            return frameCount;
        case kExtensionIntroducer:
            ScanExtension();
            break;
        case kImageSeparator:
            ScanImage();
            break;
        default:
            // Any other introducer stops the scan with errBadData.
            throw OV_ERROR(errBadData);
        }
    }
}

void OvGIFFile::ScanExtension()
{
    switch (ReadByte()) {
    case kGraphicControlLabel:
        // A later control extension before the same image replaces this one.
        pendingControl = true;
        // Tell here is just after the label, at the block size byte, which is where ReadControl
        // expects to start.
        pendingControlPos = Tell();
        SkipSubBlocks();
        break;
    case kCommentLabel:
        ScanComment();
        break;
    case kApplicationLabel:
        ScanApplication();
        break;
    default:
        SkipSubBlocks();
        break;
    }
}

void OvGIFFile::ScanComment()
{
    // The sub-blocks are gathered first and joined once, so a long comment costs linear time.
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[kMaxSubBlock];
    try {
        for (std::uint8_t size = ReadByte(); size != 0; size = ReadByte()) {
            // Read may return fewer bytes than asked; only those are kept.
            bytes.insert(bytes.end(), block, block + Read(block, size));
        }
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
    // Needs the OvGIFGlobalInfo from ReadHeader.
    GIFGlobalInfo().AddComment(OV_NEW(OvGIFComment, std::uint32_t(bytes.size()), bytes.data()));
}

void OvGIFFile::ScanApplication()
{
    const std::uint8_t size = ReadByte();
    // A block whose identifier size is not 11 is skipped, identifier bytes first and then its
    // sub-blocks.
    if (size != kIdentifierLength) {
        SkipBytes(size);
        SkipSubBlocks();
        return;
    }
    char identifier[kIdentifierLength] = {};
    Read(identifier, kIdentifierLength);
    if (!IsLoopIdentifier(identifier)) {
        SkipSubBlocks();
        return;
    }
    const std::uint8_t dataSize = ReadByte();
    // A zero size is the extension's terminator: the block ends here without any loop data.
    if (dataSize == 0) return;
    // A 3-byte sub-block is one identifier byte and a 16-bit loop count. Other sizes are skipped
    // unread.
    if (dataSize == 3) {
        SkipBytes(1);  // the sub-block identifier, not checked
        OvGIFGlobalInfo& info = GIFGlobalInfo();
        info.loopCount = ReadWord();
        info.hasLoopCount = true;
    } else {
        SkipBytes(dataSize);
    }
    // Consumes any further sub-blocks and the terminator.
    SkipSubBlocks();
}

void OvGIFFile::ScanImage()
{
    // The pending control, if any, belongs to this image. descriptorPos is just after the
    // separator.
    OvAppendOwned(frames, OV_NEW(OvGIFFrameEntry, OvGIFFrameEntry{pendingControl, pendingControlPos, Tell()}));
    SkipBytes(8);  // position and size
    const std::uint8_t packed = ReadByte();
    // A local table of n = 2 takes 3 × 8 = 24 bytes.
    if (packed & kTableFlag) SkipBytes(3 * (1u << ((packed & 7) + 1)));
    SkipBytes(1);  // the LZW minimum code size
    SkipSubBlocks();
    // A control extension applies to one image only.
    pendingControl = false;
}

void OvGIFFile::ReleaseFrames()
{
    OvDeleteOwned<OvGIFFrameEntry>(frames);
    frameInfo.reset();
}

const OvGIFFrameEntry& OvGIFFile::EntryAt(std::uint32_t index) const
{
    // An index beyond the directory (a file without images has none) is refused, not followed.
    if (index >= frames.Count()) throw OV_ERROR(errBadArgument);
    return *static_cast<const OvGIFFrameEntry*>(frames.ItemAt(index));
}

void OvGIFFile::SeekFrame(std::uint32_t index)
{
    const OvGIFFrameEntry& entry = EntryAt(index);
    // Seeks to the control block when there is one, so that ReadFrameInfo reads it before the
    // descriptor.
    Seek(SeekBegin, std::int32_t(entry.hasControl ? entry.controlPos : entry.descriptorPos));
    currentFrame = index;
    // Marks the frame's info as not yet read.
    frameInfoRead = 0;
}

std::unique_ptr<OvImgFmtFrameInfo> OvGIFFile::ReadFrameInfo()
{
    // Dropped first so that a failed read leaves no stale info for ReadFrameImage.
    frameInfo.reset();
    const OvGIFFrameEntry& entry = EntryAt(currentFrame);
    auto info = OV_NEW(OvGIFFrameInfo);
    info->hasControl = entry.hasControl;
    if (entry.hasControl) {
        ReadControl(*info);
        // Jumps to the descriptor, over any extensions that lie between the control and the image.
        Seek(SeekBegin, std::int32_t(entry.descriptorPos));
    }
    ReadDescriptor(*info);
    frameInfo = std::move(info);
    frameInfoRead = 1;
    // The caller gets a clone; the original stays cached for ReadFrameImage.
    return frameInfo->Clone();
}

void OvGIFFile::ReadControl(OvGIFFrameInfo& info)
{
    // A graphic control block is always 4 bytes long; any other size is refused.
    if (ReadByte() != 4) throw OV_ERROR(errBadData);
    const std::uint8_t packed = ReadByte();
    info.disposal = (packed >> 2) & 7;
    info.userInput = packed & 0x02;
    info.hasTransparency = packed & 0x01;
    info.delay = ReadWord();
    info.transparentIndex = ReadByte();
    // Consumes the block's terminator.
    SkipSubBlocks();
}

void OvGIFFile::ReadDescriptor(OvGIFFrameInfo& info)
{
    info.left = ReadWord();
    info.top = ReadWord();
    info.width = ReadWord();
    info.height = ReadWord();
    const std::uint8_t packed = ReadByte();
    info.hasColorTable = packed & kTableFlag;
    info.interlaced = packed & kInterlaceFlag;
    info.sorted = packed & kLocalSortFlag;
    if (info.hasColorTable) ReadColorTable(info.colorTable, 1u << ((packed & 7) + 1));
    // The code size is the last byte read, so ReadFrameImage can step back one byte to it.
    info.codeSize = ReadByte();
}

void OvGIFFile::CheckFrameOnScreen(const OvGIFFrameInfo& info) const
{
    // Checked before the pixels are allocated: a frame that cannot be shown is refused without
    // decoding it, and an empty frame would leave later steps an image without pixels.
    const std::uint64_t right = std::uint64_t(info.left) + info.width;
    // 64-bit sums avoid wrapping: left 65000 with width 1000 gives 66000, which exceeds any 16-bit
    // screen.
    const std::uint64_t bottom = std::uint64_t(info.top) + info.height;
    if (info.width == 0 || info.height == 0 || info.left >= screenWidth || info.top >= screenHeight ||
        right > screenWidth || bottom > screenHeight) {
        throw OV_ERROR(errBadData);
    }
}

std::uint64_t OvGIFFile::FrameBytes(std::uint32_t width, std::uint32_t height)
{
    // A 10 × 3 frame takes 30 bytes of pixels plus 2 mask bytes per row, 36 in all.
    return std::uint64_t(width) * height + (std::uint64_t(width) + 7) / 8 * height;
}

void OvGIFFile::ClaimMemory(std::uint64_t bytes)
{
    // A refused claim is not counted.
    if (!MemoryFits(bytes)) throw OV_ERROR(errOutOfMemory);
    memoryClaimed += bytes;
}

std::unique_ptr<OvIndexedImage> OvGIFFile::ReadFrameImage()
{
    // frameInfo is null unless ReadFrameInfo ran after the last ReadFrameImage took it.
    if (!frameInfo) throw OV_ERROR(errBadArgument);
    CheckFrameOnScreen(*frameInfo);
    ClaimMemory(FrameBytes(frameInfo->width, frameInfo->height));
    // Relies on ReadFrameInfo having just read the code size byte.
    Seek(SeekCurrent, -1);  // the decoder reads the minimum code size itself
    // The frame's local table is used when present, otherwise the global table.
    const OvColorTable& palette = frameInfo->hasColorTable ? frameInfo->colorTable : GIFGlobalInfo().colorTable;
    auto image = OV_NEW(OvIndexedImage, frameInfo->width, frameInfo->height, &palette);
    DecodePixels(*image, frameInfo->interlaced);
    // frameInfo moves into the image, so each further ReadFrameImage needs a new ReadFrameInfo.
    image->SetInfo(std::move(frameInfo));
    return image;
}

void OvGIFFile::DecodePixels(OvIndexedImage& image, bool interlaced)
{
    OvLZWDecoder decoder;
    decoder.Start(*this);
    OvPixelLock lock(image);
    const std::size_t rowBytes = image.GetRowBytes();
    ForEachPass(image.GetHeight(), interlaced, [&](std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t step) {
        // The row distance is rowBytes × step, so a pass with step 8 fills every eighth row
        // starting at firstRow.
        decoder.DecodeRows(lock.Row(firstRow), image.GetWidth(), rowCount, rowBytes * step);
    });
    decoder.Finish();
}

// ---------------------------------------------------------------------------------------------
// Writing

std::unique_ptr<OvImgFmtGlobalInfo> OvGIFFile::CreateGlobalInfo()
{
    return OV_NEW(OvGIFGlobalInfo);
}

std::unique_ptr<OvImgFmtFrameInfo> OvGIFFile::CreateFrameInfo(OvImage& image)
{
    // Only indexed images can be written; any other kind is refused.
    const auto* indexed = dynamic_cast<const OvIndexedImage*>(&image);
    if (!indexed) throw OV_ERROR(errBadArgument);
    auto info = OV_NEW(OvGIFFrameInfo);
    // Sizes are truncated to the descriptor's 16 bits.
    info->width = std::uint16_t(indexed->GetWidth());
    info->height = std::uint16_t(indexed->GetHeight());
    info->colorTable.Assign(indexed->GetColorTable());
    // An empty palette is refused here through ColorBits.
    info->codeSize = ColorBits(indexed->GetColorTable().GetCount());
    info->hasControl = false;
    info->disposal = 1;
    return info;
}

// Writes the signature and version, the logical screen, the optional global table, then the loop
// block and the comments, in that order.
void OvGIFFile::WriteHeader()
{
    OvGIFGlobalInfo& info = GIFGlobalInfo();
    Write("GIF", 3);
    Write(info.version ? "89a" : "87a", 3);
    WriteWord(std::uint16_t(screenWidth));
    WriteWord(std::uint16_t(screenHeight));
    // An empty global table is left out rather than refused.
    if (info.hasColorTable && info.colorTable.GetCount() == 0) info.hasColorTable = false;
    std::uint8_t packed = 0;
    if (info.hasColorTable) {
        // Colour resolution 8, 16 sorted colours: 0x80 | 0x70 | 0x08 | 0x03 = 0xFB.
        packed = kTableFlag | std::uint8_t(((info.colorResolution - 1) & 7) << 4) |
                 (info.sorted ? kGlobalSortFlag : 0) | std::uint8_t(ColorBits(info.colorTable.GetCount()) - 1);
    }
    WriteByte(packed);
    WriteByte(info.backgroundIndex);
    WriteByte(info.aspectRatio);
    if (info.hasColorTable) WriteColorTable(info.colorTable);
    if (info.hasLoopCount) WriteLoopBlock(info.loopCount);
    for (const OvListNode* node = info.comments.First(); node; node = node->next) {
        // Null list items are skipped.
        if (node->item) WriteComment(*static_cast<const OvGIFComment*>(node->item));
    }
}

void OvGIFFile::WriteColorTable(const OvColorTable& table)
{
    // The stored size is a power of two; black entries fill the rest.
    static constexpr std::uint8_t kBlack[3 * 256] = {};
    const std::uint32_t count = table.GetCount();
    Write(table.GetEntries(), count * 3);
    // Five colours take ColorBits 3, so 8 entries are written: 15 bytes of colours and 9 of black.
    Write(kBlack, ((1u << ColorBits(count)) - count) * 3);
}

void OvGIFFile::WriteLoopBlock(std::uint16_t loopCount)
{
    const std::uint8_t head[] = {kExtensionIntroducer, kApplicationLabel, kIdentifierLength};
    // Sub-block size 3, sub-block identifier 1, loop count low byte then high byte, then the
    // terminator.
    const std::uint8_t tail[] = {3, 1, std::uint8_t(loopCount & 0xFF), std::uint8_t(loopCount >> 8), 0};
    Write(head, sizeof head);
    Write(kLoopIdentifier, kIdentifierLength);
    Write(tail, sizeof tail);
}

void OvGIFFile::WriteComment(const OvGIFComment& comment)
{
    if (comment.GetLength() == 0) return;
    WriteByte(kExtensionIntroducer);
    WriteByte(kCommentLabel);
    // A 600-byte comment goes out as sub-blocks of 255, 255 and 90 bytes.
    for (std::uint32_t offset = 0; offset < comment.GetLength(); offset += kMaxSubBlock) {
        const std::uint32_t size = std::min(kMaxSubBlock, comment.GetLength() - offset);
        WriteByte(std::uint8_t(size));
        Write(comment.GetData() + offset, size);
    }
    WriteByte(0);
}

void OvGIFFile::WriteFrameImage(OvImage& image, OvImgFmtFrameInfo& info)
{
    const auto* indexed = dynamic_cast<const OvIndexedImage*>(&image);
    auto* gifInfo = dynamic_cast<OvGIFFrameInfo*>(&info);
    if (!indexed || !gifInfo) throw OV_ERROR(errBadArgument);
    // The data is encoded before anything is written, so a refused image leaves no partial frame
    // in the file.
    WriteEncodedImage(*gifInfo, EncodeImageData(*indexed, *gifInfo));
}

std::vector<std::uint8_t> OvGIFFile::EncodeImageData(const OvIndexedImage& image, OvGIFFrameInfo& info)
{
    // The descriptor's size must describe the pixels encoded, or the stream would be corrupt.
    if (image.GetWidth() != info.width || image.GetHeight() != info.height) throw OV_ERROR(errBadValue);
    // Decoded pixels may lie beyond the palette; the code size covers them too, so that no pixel
    // value can collide with the clear or end code. Computed first so that an empty palette is
    // refused before any byte of the frame is written.
    const std::uint8_t codeSize = std::max(ColorBits(image.GetColorTable().GetCount()),
                                           ColorBits(std::uint32_t(MaxIndex(image)) + 1));
    info.codeSize = codeSize;
    OvFile sink;
    // A separate OvFile keeps what the encoder writes, and its kept bytes become the returned
    // vector.
    sink.Open(ModeWrite | ModeCount | ModeKeep, 1, 0);
    EncodePixels(sink, image, codeSize, info.interlaced);
    sink.Close();
    return sink.TakeKeptBytes();
}

std::uint32_t OvGIFFile::WriteEncodedFrame(const OvGIFFrameInfo& info, const std::vector<std::uint8_t>& imageData)
{
    return WriteFrameWith([&] { WriteEncodedImage(info, imageData); });
}

void OvGIFFile::WriteEncodedImage(const OvGIFFrameInfo& info, const std::vector<std::uint8_t>& imageData)
{
    // A copy of info is kept as the current frame's info.
    frameInfo = OV_NEW(OvGIFFrameInfo, info);
    if (info.hasControl) WriteControl(info);
    WriteDescriptor(info);
    Write(imageData.data(), std::uint32_t(imageData.size()));
}

void OvGIFFile::WriteControl(const OvGIFFrameInfo& info)
{
    // Disposal goes in bits 2 to 4, user input in bit 1 and transparency in bit 0, as ReadControl
    // reads them.
    const std::uint8_t packed =
        std::uint8_t(((info.disposal & 7) << 2) | (info.userInput ? 2 : 0) | (info.hasTransparency ? 1 : 0));
    const std::uint8_t block[] = {kExtensionIntroducer, kGraphicControlLabel, 4, packed,
                                  std::uint8_t(info.delay & 0xFF), std::uint8_t(info.delay >> 8),
                                  info.transparentIndex, 0};
    Write(block, sizeof block);
}

void OvGIFFile::WriteDescriptor(const OvGIFFrameInfo& info)
{
    std::uint8_t packed = info.interlaced ? kInterlaceFlag : 0;
    if (info.hasColorTable) {
        // The size bits describe the table padded to a power of two, as WriteColorTable writes it.
        packed |= kTableFlag | (info.sorted ? kLocalSortFlag : 0) | std::uint8_t(ColorBits(info.colorTable.GetCount()) - 1);
    }
    WriteByte(kImageSeparator);
    WriteWord(info.left);
    WriteWord(info.top);
    WriteWord(info.width);
    WriteWord(info.height);
    WriteByte(packed);
    if (info.hasColorTable) WriteColorTable(info.colorTable);
}

void OvGIFFile::EncodePixels(OvFile& sink, const OvIndexedImage& image, std::uint8_t codeSize, bool interlaced)
{
    OvLZWEncoder encoder;
    encoder.Start(sink, codeSize);
    OvPixelLock lock(image);
    const std::size_t rowBytes = image.GetRowBytes();
    ForEachPass(image.GetHeight(), interlaced, [&](std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t step) {
        // Rows are visited in the same pass order as DecodePixels, so an interlaced frame reads
        // back row for row.
        encoder.EncodeRows(lock.Row(firstRow), image.GetWidth(), rowCount, rowBytes * step);
    });
    encoder.Finish();
}

void OvGIFFile::WriteTrailer()
{
    // Marks the end of the stream; nothing after it is read by ScanFrames.
    WriteByte(kTrailer);
}
