// OvGIFFile: the GIF reader and writer behind the multi-frame file protocol of OvImageFile.
// Reading scans the whole stream once at open time and keeps a directory of where each frame's
// graphic control extension and image descriptor lie; frames are then decoded on demand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"
#include "OvCode/OvImageFile.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvList.h"

// Where one image lies in the stream.
struct OvGIFFrameEntry {
    bool hasControl = false;
    std::uint32_t controlPos = 0;            // the graphic control extension's block size byte
    std::uint32_t descriptorPos = 0;         // just after the image separator
};

class OvGIFFile : public OvImageFile {
public:
    OvGIFFile() = default;
    ~OvGIFFile() override;

    // Reading (slots of OvImageFile).
    std::uint32_t ScanFrames() override;                                         // 0
    void ReadHeader() override;                                                  // 1
    void ReleaseFrames() override;                                               // 5
    std::unique_ptr<OvImgFmtFrameInfo> ReadFrameInfo() override;                 // 8
    std::unique_ptr<OvIndexedImage> ReadFrameImage() override;                   // 9
    void SeekFrame(std::uint32_t index) override;                                // 10

    // Writing.
    void WriteHeader() override;                                                 // 2
    void WriteFrameImage(OvImage& image, OvImgFmtFrameInfo& frameInfo) override; // 3
    void WriteTrailer() override;                                                // 4
    std::unique_ptr<OvImgFmtGlobalInfo> CreateGlobalInfo() override;             // 11
    std::unique_ptr<OvImgFmtFrameInfo> CreateFrameInfo(OvImage& image) override; // 12

    virtual std::uint32_t CountFrames() const;                                   // 16

    // A frame's image data (the LZW minimum code size, the data sub-blocks and their terminator),
    // encoded apart from any file, so that frames can be encoded on several threads and written in
    // order afterwards. Checks the image against info and sets info's codeSize as WriteFrame does.
    static std::vector<std::uint8_t> EncodeImageData(const OvIndexedImage& image, OvGIFFrameInfo& info);
    // WriteFrame for a frame whose image data EncodeImageData made from info.
    std::uint32_t WriteEncodedFrame(const OvGIFFrameInfo& info, const std::vector<std::uint8_t>& imageData);

    // Whether the file starts with a GIF signature and a known version; rewinds the shared descriptor.
    static bool TestGIFHeader(OvFile file);
    // The smallest b from 1 to 8 with 2^b >= count; errBadValue for 0 or above 256.
    static std::uint8_t ColorBits(std::uint32_t count);

    // The memory that a read file's decoded frames may take, counted from their declared sizes before
    // anything is allocated, so that a few header bytes cannot make the program ask for gigabytes.
    // Every frame decoded since the file was opened claims its pixels and its transparency mask, and
    // a loader claims what it builds beside the frames (a screen-sized buffer); a claim beyond the
    // limit is refused with errOutOfMemory. A reader that holds only a few frames at a time gives
    // the claims of the frames it has let go back, so the limit bounds what is held at once.
    static constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t(1) << 30;
    void SetMemoryLimit(std::uint64_t bytes) { memoryLimit = bytes; }
    std::uint64_t GetMemoryLimit() const { return memoryLimit; }
    void ClaimMemory(std::uint64_t bytes);
    void ReleaseMemory(std::uint64_t bytes) { memoryClaimed -= std::min(bytes, memoryClaimed); }
    // Whether a claim of bytes would be granted now.
    bool MemoryFits(std::uint64_t bytes) const { return memoryClaimed <= memoryLimit && bytes <= memoryLimit - memoryClaimed; }
    // The bytes a frame of this size takes: one per pixel, plus a mask of one bit per pixel.
    static std::uint64_t FrameBytes(std::uint32_t width, std::uint32_t height);

private:
    OvGIFGlobalInfo& GIFGlobalInfo() const;
    const OvGIFFrameEntry& EntryAt(std::uint32_t index) const;
    void ReadColorTable(OvColorTable& table, std::uint32_t count);
    void SkipBytes(std::uint32_t count);
    void SkipSubBlocks();

    void ScanExtension();
    void ScanComment();
    void ScanApplication();
    void ScanImage();

    void ReadControl(OvGIFFrameInfo& info);
    void ReadDescriptor(OvGIFFrameInfo& info);
    void CheckFrameOnScreen(const OvGIFFrameInfo& info) const;
    void DecodePixels(OvIndexedImage& image, bool interlaced);

    void WriteColorTable(const OvColorTable& table);
    void WriteLoopBlock(std::uint16_t loopCount);
    void WriteComment(const OvGIFComment& comment);
    void WriteControl(const OvGIFFrameInfo& info);
    void WriteDescriptor(const OvGIFFrameInfo& info);
    void WriteEncodedImage(const OvGIFFrameInfo& info, const std::vector<std::uint8_t>& imageData);
    static void EncodePixels(OvFile& sink, const OvIndexedImage& image, std::uint8_t codeSize, bool interlaced);

    OvList frames;                           // owned OvGIFFrameEntry items, one per image in stream order
    bool pendingControl = false;             // a graphic control extension not yet claimed by an image
    std::uint32_t pendingControlPos = 0;
    std::unique_ptr<OvGIFFrameInfo> frameInfo;
    std::uint64_t memoryLimit = kDefaultMemoryLimit;
    std::uint64_t memoryClaimed = 0;         // since the file was opened for reading
};
