#include "OvCode/OvGIFScreen.h"

#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvIndexedImage.h"

namespace {

OvGIFFile& OpenedGIF(OvGIFFile& file, const std::string& path, std::int32_t handle, std::uint64_t memoryLimit)
{
    file.SetPath(path);
    file.SetMemoryLimit(memoryLimit);
    file.Open(OvFile::ModeRead, handle == 0 ? 1 : 0, handle);
    if (!OvGIFFile::TestGIFHeader(file)) throw OV_ERROR(errNotGIF);
    return file;
}

// The compositor for the file's screen, whose pixels (and the area a frame restored to previous
// keeps, at most as large) are claimed against the file's memory limit first: a few header bytes
// must not make it ask for gigabytes.
OvCompositor ClaimedCompositor(OvGIFFile& file)
{
    file.ClaimMemory(2 * std::uint64_t{file.screenWidth} * file.screenHeight * OvCompositor::kPixelBytes);
    return OvCompositor(file.screenWidth, file.screenHeight);
}

} // namespace

OvGIFScreen::OvGIFScreen(const std::string& path, std::int32_t handle, std::uint64_t memoryLimit)
    : frameCount(OpenedGIF(file, path, handle, memoryLimit).GetFrameCount()),
      compositor(ClaimedCompositor(file))
{
}

OvGIFScreen::~OvGIFScreen() = default;

bool OvGIFScreen::NextFrame()
{
    if (nextFrame == frameCount) return false;
    file.SeekFrame(nextFrame);
    file.ReadFrameInfo();
    const std::unique_ptr<OvIndexedImage> image = file.ReadFrameImage();
    const auto* info = dynamic_cast<const OvGIFFrameInfo*>(image->GetInfo());
    if (info == nullptr) throw OV_ERROR(errBadData);
    compositor.Draw(*image, *info);
    delay = info->hasControl ? info->delay : 0;
    ++nextFrame;
    // The frame is let go here, so the memory limit bounds one frame at a time.
    file.ReleaseMemory(OvGIFFile::FrameBytes(image->GetWidth(), image->GetHeight()));
    return true;
}

void OvGIFScreen::Rewind()
{
    nextFrame = 0;
    delay = 0;
    compositor = OvCompositor(compositor.Width(), compositor.Height());
}
