#include "app/cli/CliEngine.h"

#include "OvCode/OvGIFFile.h"

namespace {

// Closes the file however reading ends; destroying the object alone would not.
class ClosedAtEnd {
public:
    explicit ClosedAtEnd(OvGIFFile& file) : file(file) {}
    ~ClosedAtEnd()
    {
        try {
            if (file.IsOpen()) file.Close();
        } catch (const OvErrorCode&) {
            // Only read from: nothing can be lost by a failed close.
        }
    }
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

private:
    OvGIFFile& file;
};

void ReadEveryFrame(const char* fileName)
{
    OvGIFFile file;
    file.SetPath(fileName);
    file.Open(OvFile::ModeRead, 1, 0);
    const ClosedAtEnd closed(file);
    if (!OvGIFFile::TestGIFHeader(file)) throw OV_ERROR(errNotGIF);
    const std::uint32_t frameCount = file.GetFrameCount();
    // A stream without any image shows nothing; there is nothing to optimize in it.
    if (frameCount == 0) throw OV_ERROR(errBadData);
    file.SeekFrame(0);
    for (std::uint32_t i = 0; i < frameCount; ++i) file.ReadNextFrame();
}

} // namespace

std::optional<OvErrorCode> GIFReadError(const char* fileName)
{
    try {
        ReadEveryFrame(fileName);
    } catch (const OvErrorCode& error) {
        return error;
    }
    return std::nullopt;
}

CliEngine::CliEngine(bool dryRun) : optimizer(PTOptOptions{dryRun}) {}

std::uint32_t CliEngine::OptimizeGIFFile(const char* fileName, std::uint32_t fileSize)
{
    lastReadError.reset();
    const std::uint32_t newSize = optimizer.OptimizeGIFFile(fileName, fileSize);
    // The optimizer treats a file it cannot read as no gain; the user wants to know the difference.
    if (newSize == fileSize) lastReadError = GIFReadError(fileName);
    return newSize;
}
