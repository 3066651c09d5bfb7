/*
 * Keeps streams in unnamed temporary files and compares an original with an optimized stream. Each
 * side is loaded as an OvGIFScreen, either from a path or from a scratch copy's rewound
 * descriptor, and both are passed to CompareGIFScreens. Any OvErrorCode raised while loading or
 * comparing yields no figures, which DescribeQuality reports as not measured.
 */
#include "app/cli/CliQuality.h"

#include <unistd.h>

#include <cmath>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFScreen.h"
#include "app/MizerBrain.h"

namespace {

// The label given to a screen read from a descriptor, which has no file name to show.
constexpr const char* kScratchName = "(optimized stream)";

template <class MakeScreens>
std::optional<OvGIFQuality> Compared(MakeScreens makeScreens)
{
    // makeScreens is called inside the try, so a stream that fails to load is caught the same way
    // as a failed comparison.
    try {
        auto [original, optimized] = makeScreens();
        return CompareGIFScreens(*original, *optimized);
    } catch (const OvErrorCode&) {
        return std::nullopt;
    }
}

std::unique_ptr<OvGIFScreen> ScreenOf(const CliScratchCopy& copy)
{
    return std::make_unique<OvGIFScreen>(kScratchName, copy.RewoundHandle());
}

} // namespace

CliScratchCopy::CliScratchCopy() : file(std::tmpfile())
{
    if (!file) throw OV_ERROR(errGeneral);
}

void CliScratchCopy::Append(const void* data, std::size_t size)
{
    // A size of zero is skipped, so an empty vector's data() is never handed to fwrite.
    if (size != 0 && std::fwrite(data, 1, size, file.get()) != size) throw OV_ERROR(errGeneral);
}

CliScratchCopy CliScratchCopy::OfBytes(const std::vector<std::uint8_t>& bytes)
{
    CliScratchCopy copy;
    copy.Append(bytes.data(), bytes.size());
    return copy;
}

CliScratchCopy CliScratchCopy::OfFile(const char* path)
{
    CliScratchCopy copy;
    // A block at a time, so a long recording is not held in memory, and never waiting on a file
    // that turned into a FIFO since it was measured.
    ReadFileInBlocks(path, [&copy](const std::uint8_t* data, std::size_t size) { copy.Append(data, size); });
    return copy;
}

int CliScratchCopy::RewoundHandle() const
{
    // Buffered bytes are flushed before reading through the raw descriptor, and lseek rewinds it
    // so the screen reads from offset 0.
    if (std::fflush(file.get()) != 0) throw OV_ERROR(errGeneral);
    const int handle = fileno(file.get());
    if (::lseek(handle, 0, SEEK_SET) != 0) throw OV_ERROR(errGeneral);
    return handle;
}

std::optional<OvGIFQuality> QualityOfCopy(const char* originalPath, const CliScratchCopy& optimized)
{
    return Compared([&] { return std::pair(std::make_unique<OvGIFScreen>(originalPath), ScreenOf(optimized)); });
}

std::optional<OvGIFQuality> QualityOfFile(const CliScratchCopy& original, const char* optimizedPath)
{
    return Compared([&] { return std::pair(ScreenOf(original), std::make_unique<OvGIFScreen>(optimizedPath)); });
}

std::optional<OvGIFQuality> QualityOfFiles(const char* originalPath, const char* optimizedPath)
{
    return Compared([&] { return std::pair(std::make_unique<OvGIFScreen>(originalPath), std::make_unique<OvGIFScreen>(optimizedPath)); });
}

std::string DescribeQuality(const std::optional<OvGIFQuality>& quality)
{
    if (!quality) return "quality: not measured (a stream could not be read back)";
    if (!quality->comparable) return "quality: not comparable (screen size or frame count differs)";
    char psnr[64];
    // An infinite worst PSNR means no pixel differs. Frames are printed counting from one, so a
    // worstFrame of 3 shows as "frame 4".
    if (std::isinf(quality->worstPSNR)) {
        std::snprintf(psnr, sizeof psnr, "identical pixels");
    } else {
        std::snprintf(psnr, sizeof psnr, "worst PSNR %.1f dB (frame %u)", quality->worstPSNR, quality->worstFrame + 1);
    }
    return std::string("quality: ") + psnr + ", " + std::to_string(quality->visibilityChanges) + " pixels changed visibility";
}
