#include "OvCode/OvImageFile.h"

namespace {

// Runs an action when the scope is left by an error, so a half-done step is undone while the
// first error still travels on unchanged.
template <typename Action>
class OnFailure {
public:
    explicit OnFailure(Action undo) : undo(undo) {}
    ~OnFailure()
    {
        if (armed) undo();
    }
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;
    void Succeeded() { armed = false; }

private:
    Action undo;
    bool armed = true;
};

}  // namespace

void OvImageFile::SetScreenSize(std::uint32_t width, std::uint32_t height)
{
    screenWidth = width;
    screenHeight = height;
}

std::unique_ptr<OvImgFmtGlobalInfo> OvImageFile::GetGlobalInfo() const
{
    return globalInfo ? globalInfo->Clone() : nullptr;
}

void OvImageFile::SetGlobalInfo(std::unique_ptr<OvImgFmtGlobalInfo> info)
{
    globalInfo = std::move(info);
}

void OvImageFile::ResetFileState()
{
    frameCount = 0;
    prepared = 0;
    currentFrame = 0;
    frameInfoRead = 0;
    globalInfo.reset();
}

void OvImageFile::ForgetFile()
{
    ResetFileState();
    ReleaseFrames();
}

void OvImageFile::Open(std::uint16_t openMode, std::uint8_t closeOnClose, std::int32_t openHandle)
{
    const bool writing = (openMode & ModeWrite) != 0;
    if (writing && (openMode & ModeRead) != 0) throw OV_ERROR(errAccessMode);
    if (!writing) ResetFileState();
    OvFile::Open(openMode, closeOnClose, openHandle);
    // A file that cannot be prepared is closed again, so its descriptor is not left behind and
    // the object can be opened anew; the preparing error is the one that reaches the caller.
    OnFailure closeAgain([this] {
        try {
            Close();
        } catch (OvErrorCode) {
            // the first error matters; a failing close after it adds nothing
        }
    });
    if (writing) {
        if (!globalInfo) globalInfo = CreateGlobalInfo();
    } else {
        PrepareRead();
    }
    closeAgain.Succeeded();
}

void OvImageFile::PrepareRead()
{
    if (!prepared) {
        ReadHeader();
        frameCount = ScanFrames();
        prepared = 1;
    }
    if (frameCount > 0) SeekFrame(0);
}

OvImageFile::~OvImageFile()
{
    if (!IsOpen()) return;
    try {
        OvFile::Close();
    } catch (const OvErrorCode&) {
        // Nothing can be reported from a destructor; the descriptor is released either way.
    }
}

void OvImageFile::Close()
{
    // The per-file state is forgotten even when closing the descriptor fails, so a stale
    // directory never carries over into the next Open.
    OnFailure forget([this] { ForgetFile(); });
    OvFile::Close();
    forget.Succeeded();
    ForgetFile();
}

std::unique_ptr<OvIndexedImage> OvImageFile::ReadNextFrame()
{
    ReadFrameInfo();  // the file keeps its own copy; the returned one is not needed here
    std::unique_ptr<OvIndexedImage> image = ReadFrameImage();
    if (currentFrame + 1 < frameCount) SeekFrame(currentFrame + 1);
    return image;
}

std::uint32_t OvImageFile::WriteImage(OvImage& image)
{
    const std::unique_ptr<OvImgFmtFrameInfo> info = CreateFrameInfo(image);
    if (!info) throw OV_ERROR(errOutOfMemory);
    return WriteFrame(image, *info);
}

std::uint32_t OvImageFile::WriteFrame(OvImage& image, OvImgFmtFrameInfo& frameInfo)
{
    return WriteFrameWith([&] { WriteFrameImage(image, frameInfo); });
}

std::uint32_t OvImageFile::WriteFrameWith(const std::function<void()>& writeFrameImage)
{
    if (!prepared) BeginWrite();
    writeFrameImage();
    ++currentFrame;
    if (currentFrame == frameCount) EndWrite();
    return currentFrame;
}

void OvImageFile::BeginWrite()
{
    WriteHeader();
    prepared = 1;
}

void OvImageFile::EndWrite()
{
    WriteTrailer();
}
