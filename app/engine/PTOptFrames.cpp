#include "PTOptFrames.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <new>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvGIFFile.h"
#include "OvCode/OvNew.h"
#include "PTOptAccess.h"
#include "PTOptHost.h"

namespace {

constexpr std::uint32_t kDisposalLeave = 1;
constexpr std::uint32_t kDisposalRestoreBackground = 2;
// Colors this close on every channel count as the color already on screen.
constexpr int kSameColorTolerance = 28;

bool CropAllowed(const OvAnimation& animation, PTOptHost& host)
{
    if (animation.Count() > 1) return true;
    std::uint32_t allowCrop = 0;
    return host.ReadNumber("ALLOWCROP", allowCrop) && allowCrop != 0;
}

bool CloseColors(const OvColor& a, const OvColor& b)
{
    return std::abs(a.red - b.red) <= kSameColorTolerance && std::abs(a.green - b.green) <= kSameColorTolerance &&
           std::abs(a.blue - b.blue) <= kSameColorTolerance;
}

// What is on the logical screen after each frame: the index last drawn at every pixel, and a mask
// whose stored bit is 1 where something is drawn and not disposed of (none at the start).
std::unique_ptr<OvGIFFrame> NewScreenModel(std::uint32_t width, std::uint32_t height)
{
    // A hostile header can declare a screen far larger than any frame; refuse it as the reader refuses
    // such frames, before asking for the memory.
    if (std::uint64_t(width) * height > OvGIFFile::kMaxFramePixels) throw OV_ERROR(errOutOfMemory);
    auto screen = OV_NEW(OvGIFFrame, width, height);
    OvBitmapImage& mask = screen->GetMask();
    mask.SetPolarity(0);
    mask.SetBackground(0);
    mask.ClearPixels();
    return screen;
}

class FrameDifferencer {
public:
    FrameDifferencer(OvGIFFrame& frame, OvGIFFrame& screen) : frame(frame), screen(screen) {}

    void Run()
    {
        OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
        if (info.disposal != kDisposalRestoreBackground) info.disposal = kDisposalLeave;
        restoresBackground = info.disposal == kDisposalRestoreBackground;
        left = info.left;
        top = info.top;
        width = frame.GetWidth();
        height = frame.GetHeight();
        transparentBit = frame.GetMask().GetPolarity() != 0;
        const OvColorTable& table = frame.GetImage().GetColorTable();
        for (std::uint32_t i = 0; i < colors.size(); ++i) colors[i] = table.ColorOrBlack(i);
        const std::size_t pixelCount = std::size_t(width) * height;
        if (pixelCount == 0) return;
        cleared.reset(new (std::nothrow) std::uint8_t[pixelCount]());
        if (!cleared) throw OV_ERROR(errOutOfMemory);
        {
            const OvPixelLock pixels(frame.GetImage());
            const OvPixelLock mask(frame.GetMask());
            const OvPixelLock screenPixels(screen.GetImage());
            const OvPixelLock screenMask(screen.GetMask());
            ClearPixelsShownAlready(pixels, mask, screenPixels, screenMask);
            PutBackShortRuns(mask);
        }
        cleared.reset();
        frame.SetHasTransparency(frame.HasTransparentPixels());
    }

private:
    void ClearPixelsShownAlready(const OvPixelLock& pixels, const OvPixelLock& mask, const OvPixelLock& screenPixels,
                                 const OvPixelLock& screenMask)
    {
        const std::uint32_t screenWidth = screen.GetWidth();
        const std::uint32_t screenHeight = screen.GetHeight();
        for (std::uint32_t r = 0; r < height; ++r) {
            const std::uint8_t* pixelRow = pixels.Row(r);
            std::uint8_t* maskRow = mask.Row(r);
            const std::uint32_t y = top + r;
            for (std::uint32_t c = 0; c < width; ++c) {
                const std::uint32_t x = left + c;
                // Pixels off the screen stay opaque and leave the model alone.
                if (x >= screenWidth || y >= screenHeight) continue;
                std::uint8_t* screenMaskRow = screenMask.Row(y);
                if (OvBitmapImage::StoredBitAt(maskRow, c) != transparentBit) {
                    const std::uint8_t p = pixelRow[c];
                    std::uint8_t& q = screenPixels.Row(y)[x];
                    if (!OvBitmapImage::StoredBitAt(screenMaskRow, x)) {
                        OvBitmapImage::SetStoredBitAt(screenMaskRow, x, true);
                    } else if (p == q || CloseColors(colors[p], colors[q])) {
                        OvBitmapImage::SetStoredBitAt(maskRow, c, transparentBit);
                        cleared[std::size_t(r) * width + c] = 1;
                    }
                    q = p;
                }
                if (restoresBackground) OvBitmapImage::SetStoredBitAt(screenMaskRow, x, false);
            }
        }
    }

    // A transparent run of one or two pixels costs more codes than it saves; such a run's pixels that
    // differencing cleared become opaque again. The first pixel never takes part in a walk back.
    void PutBackShortRuns(const OvPixelLock& mask)
    {
        cleared[0] = 0;
        std::uint32_t run = 0;
        const std::size_t pixelCount = std::size_t(width) * height;
        for (std::size_t k = 0; k < pixelCount; ++k) {
            if (cleared[k] || IsTransparent(mask, k)) {
                ++run;
                continue;
            }
            if (run == 1 || run == 2) {
                for (std::size_t j = k; j > 0 && cleared[j - 1]; --j) SetStoredBit(mask, j - 1, !transparentBit);
            }
            run = 0;
        }
    }

    bool IsTransparent(const OvPixelLock& mask, std::size_t k) const
    {
        return OvBitmapImage::StoredBitAt(mask.Row(std::uint32_t(k / width)), std::uint32_t(k % width)) == transparentBit;
    }

    void SetStoredBit(const OvPixelLock& mask, std::size_t k, bool bit) const
    {
        OvBitmapImage::SetStoredBitAt(mask.Row(std::uint32_t(k / width)), std::uint32_t(k % width), bit);
    }

    OvGIFFrame& frame;
    OvGIFFrame& screen;
    bool restoresBackground = false;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool transparentBit = false;
    std::array<OvColor, 256> colors{};
    std::unique_ptr<std::uint8_t[]> cleared;
};

}  // namespace

void CropFrames(OvAnimation& animation, PTOptHost& host)
{
    if (!CropAllowed(animation, host)) return;
    for (std::uint32_t i = 0; i < animation.Count(); ++i) animation.ReplaceFrame(i, GIFFrameAt(animation, i).CropToOpaque());
}

void DifferenceFrames(OvAnimation& animation)
{
    const std::unique_ptr<OvGIFFrame> screen = NewScreenModel(animation.GetWidth(), animation.GetHeight());
    for (std::uint32_t i = 0; i < animation.Count(); ++i) FrameDifferencer(GIFFrameAt(animation, i), *screen).Run();
}
