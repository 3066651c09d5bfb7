// Fuzz target: the GIF reader and the LZW decoder on arbitrary bytes. The file is opened (header and
// block scan), and every frame is decoded in order, then the first one again after seeking back. Any
// refusal must be an OvErrorCode; nothing may crash, overrun, leak memory or leave the descriptor open.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvIndexedImage.h"

namespace {

void ReadEveryFrame(OvGIFFile& file)
{
    const std::unique_ptr<OvImgFmtGlobalInfo> globalInfo = file.GetGlobalInfo();
    FUZZ_CHECK(globalInfo != nullptr);
    FUZZ_CHECK(file.GetFrameCount() == file.CountFrames());
    for (std::uint32_t i = 0; i < file.GetFrameCount(); ++i) {
        const std::unique_ptr<OvIndexedImage> image = file.ReadNextFrame();
        FUZZ_CHECK(image != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0);
        FUZZ_CHECK(image->GetWidth() <= file.screenWidth && image->GetHeight() <= file.screenHeight);
    }
    if (file.GetFrameCount() == 0) return;
    file.SeekFrame(0);
    file.ReadNextFrame();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int handle = MemoryFileOf(data, size);
    {
        OvGIFFile file;
        file.SetMemoryLimit(kFuzzMemoryLimit);
        try {
            file.Open(OvFile::ModeRead, 1, handle);
            ReadEveryFrame(file);
        } catch (OvErrorCode) {
            // a refused file is a correct outcome
        }
        CloseIfOpen(file);
    }
    FUZZ_CHECK(IsClosed(handle));
    return 0;
}
