// OvImageFile: the protocol of a multi-frame image file. Reading: the header and a frame directory
// are read once at Open, then frames are handed out in order. Writing: a declared number of frames,
// the header written lazily before the first and the trailer right after the last. The format's
// own steps are the abstract operations that a format class (OvGIFFile) supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "OvCode/OvFile.h"
#include "OvCode/OvImage.h"
#include "OvCode/OvImgFmtFrameInfo.h"
#include "OvCode/OvImgFmtGlobalInfo.h"
#include "OvCode/OvIndexedImage.h"

class OvImageFile : public OvFile {
public:
    OvImageFile() = default;
    OvImageFile(const OvImageFile&) = delete;
    OvImageFile& operator=(const OvImageFile&) = delete;

    // Virtual operations in their slot order.
    virtual std::uint32_t ScanFrames() = 0;                                                   // 0
    virtual void ReadHeader() = 0;                                                            // 1
    virtual void WriteHeader() = 0;                                                           // 2
    virtual void WriteFrameImage(OvImage& image, OvImgFmtFrameInfo& frameInfo) = 0;           // 3
    virtual void WriteTrailer() = 0;                                                          // 4
    virtual void ReleaseFrames() {}                                                           // 5
    virtual void SetFrameCount(std::uint32_t count) { frameCount = count; }                   // 6
    virtual void SetScreenSize(std::uint32_t width, std::uint32_t height);                    // 7
    virtual std::unique_ptr<OvImgFmtFrameInfo> ReadFrameInfo() = 0;                           // 8
    virtual std::unique_ptr<OvIndexedImage> ReadFrameImage() = 0;                             // 9
    virtual void SeekFrame(std::uint32_t index) = 0;                                          // 10
    virtual std::unique_ptr<OvImgFmtGlobalInfo> CreateGlobalInfo() = 0;                       // 11
    virtual std::unique_ptr<OvImgFmtFrameInfo> CreateFrameInfo(OvImage& image) = 0;           // 12
    virtual std::unique_ptr<OvImgFmtGlobalInfo> GetGlobalInfo() const;                        // 13
    virtual void SetGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info);                     // 14
    // A file still open when its object goes (an error passed through the caller) gives its
    // descriptor back, so no path can leak one.
    virtual ~OvImageFile();                                                                   // 15

    // Reading prepares the file (header and directory) and positions it at frame 0; writing keeps
    // the screen size, global info and frame count given before. A mode that asks for reading and
    // writing together is refused with errAccessMode.
    void Open(std::uint16_t openMode, std::uint8_t closeOnClose, std::int32_t openHandle);
    // Forgets the global info and the directory, so the object can be opened again.
    void Close();

    std::uint32_t GetFrameCount() const { return frameCount; }
    // The current frame as a new image; the file moves on to the next frame.
    std::unique_ptr<OvIndexedImage> ReadNextFrame();
    // Writes an image under a frame info made for it; returns the new currentFrame.
    std::uint32_t WriteImage(OvImage& image);
    // The header goes out before the first frame, the trailer right after the declared last one.
    std::uint32_t WriteFrame(OvImage& image, OvImgFmtFrameInfo& frameInfo);

    // The logical screen size, read by callers directly after a read-mode Open.
    std::uint32_t screenWidth = 0;
    std::uint32_t screenHeight = 0;

protected:
    std::uint32_t frameCount = 0;
    std::uint8_t prepared = 0;
    std::uint32_t currentFrame = 0;
    std::uint8_t frameInfoRead = 0;
    std::unique_ptr<OvImgFmtGlobalInfo> globalInfo;

    // Writes one frame with writeFrameImage, inside the protocol of WriteFrame; returns the new
    // currentFrame. For a format's own ways of writing a frame.
    std::uint32_t WriteFrameWith(const std::function<void()>& writeFrameImage);

private:
    void ResetFileState();
    void ForgetFile();
    void PrepareRead();
    void BeginWrite();
    void EndWrite();
};
