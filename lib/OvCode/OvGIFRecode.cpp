#include "OvCode/OvGIFRecode.h"

#include <cstddef>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"
#include "OvCode/OvLZWDecoder.h"
#include "OvCode/OvLZWParseEncoder.h"

namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::size_t kHeaderBytes = 13;     // signature, version and logical screen descriptor
constexpr std::size_t kScreenPackedAt = 10;  // the descriptor's flags and global table size
constexpr std::size_t kDescriptorBytes = 10; // the image separator included
constexpr std::uint8_t kColorTableFlag = 0x80;

// Walks a stream that must be well-formed: every read beyond its end is errBadData.
class StreamWalk {
public:
    explicit StreamWalk(const std::vector<std::uint8_t>& stream) : stream(stream) {}

    std::size_t Position() const { return at; }
    std::uint8_t ByteAt(std::size_t position) const
    {
        if (position >= stream.size()) throw OV_ERROR(errBadData);
        return stream[position];
    }
    std::uint8_t Next() { return ByteAt(at++); }
    void Skip(std::size_t count)
    {
        if (count > stream.size() - at) throw OV_ERROR(errBadData);
        at += count;
    }
    void SkipColorTable(std::uint8_t packed)
    {
        if ((packed & kColorTableFlag) != 0) Skip(3 * (std::size_t{2} << (packed & 7)));
    }
    // Past a run of sub-blocks and their terminator.
    void SkipSubBlocks()
    {
        while (const std::uint8_t size = Next()) Skip(size);
    }
    std::uint16_t WordAt(std::size_t position) const
    {
        return static_cast<std::uint16_t>(ByteAt(position) | ByteAt(position + 1) << 8);
    }

private:
    const std::vector<std::uint8_t>& stream;
    std::size_t at = 0;
};

// The image data from begin to end (the code size byte, the sub-blocks and their terminator) coded
// again, or empty when the new coding is not shorter.
std::vector<std::uint8_t> ShorterImageData(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t width,
                                           std::uint32_t height)
{
    // The rows are decoded and coded again in stream order, so interlaced images need no reordering.
    std::vector<std::uint8_t> indices(std::size_t{width} * height);
    OvLZWDecoder decoder;
    decoder.Start(begin, static_cast<std::size_t>(end - begin));
    decoder.DecodeRows(indices.data(), width, height, width);
    decoder.Finish();

    OvFile sink;
    sink.Open(OvFile::ModeWrite | OvFile::ModeCount | OvFile::ModeKeep, 1, 0);
    OvLZWParseEncoder encoder;
    encoder.Start(sink, *begin);
    encoder.EncodeRows(indices.data(), width, height, width);
    encoder.Finish();
    sink.Close();
    std::vector<std::uint8_t> coded = sink.TakeKeptBytes();
    if (coded.size() >= static_cast<std::size_t>(end - begin)) coded.clear();
    return coded;
}

}  // namespace

std::vector<std::uint8_t> RecodeGIFImageData(const std::vector<std::uint8_t>& stream)
{
    StreamWalk walk(stream);
    walk.Skip(kHeaderBytes);
    walk.SkipColorTable(walk.ByteAt(kScreenPackedAt));
    std::vector<std::uint8_t> recoded(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(walk.Position()));
    for (;;) {
        const std::size_t blockStart = walk.Position();
        const std::uint8_t introducer = walk.Next();
        if (introducer == kTrailer) break;
        if (introducer == kExtensionIntroducer) {
            walk.Skip(1);
            walk.SkipSubBlocks();
        } else if (introducer == kImageSeparator) {
            walk.Skip(kDescriptorBytes - 1);
            walk.SkipColorTable(walk.ByteAt(walk.Position() - 1));
            const std::uint32_t width = walk.WordAt(blockStart + 5);
            const std::uint32_t height = walk.WordAt(blockStart + 7);
            const std::size_t dataStart = walk.Position();
            walk.Skip(1);
            walk.SkipSubBlocks();
            const std::uint8_t* data = stream.data();
            const std::vector<std::uint8_t> coded = ShorterImageData(data + dataStart, data + walk.Position(), width, height);
            if (!coded.empty()) {
                recoded.insert(recoded.end(), data + blockStart, data + dataStart);
                recoded.insert(recoded.end(), coded.begin(), coded.end());
                continue;
            }
        } else {
            throw OV_ERROR(errBadData);
        }
        recoded.insert(recoded.end(), stream.begin() + static_cast<std::ptrdiff_t>(blockStart),
                       stream.begin() + static_cast<std::ptrdiff_t>(walk.Position()));
    }
    recoded.push_back(kTrailer);
    return recoded;
}
