#include "PTOptFrames.h"

#include <algorithm>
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
constexpr std::uint32_t kDisposalRestorePrevious = 3;
// Colors this close on every channel count as the color already on screen.
constexpr int kSameColorTolerance = 28;

bool CropAllowed(const OvAnimation& animation, PTOptHost& host)
{
    if (animation.Count() > 1) return true;
    std::uint32_t allowCrop = 0;
    return host.ReadNumber("ALLOWCROP", allowCrop) && allowCrop != 0;
}

bool AnyFrameRestoresBackground(const OvAnimation& animation)
{
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        if (GIFFrameInfoOf(GIFFrameAt(animation, i)).disposal == kDisposalRestoreBackground) return true;
    }
    return false;
}

bool CloseColors(const OvColor& a, const OvColor& b)
{
    return std::abs(a.red - b.red) <= kSameColorTolerance && std::abs(a.green - b.green) <= kSameColorTolerance &&
           std::abs(a.blue - b.blue) <= kSameColorTolerance;
}

// What is on the logical screen after each frame: the index last drawn at every pixel, and a mask
// whose stored bit is 1 where something is drawn and not disposed of (none at the start). It follows
// each frame's disposal as a viewer does: 2 clears the frame's area to nothing drawn, 3 puts the
// area back as it was before the frame, anything else leaves the frame in place.
class ScreenModel {
public:
    ScreenModel(std::uint32_t width, std::uint32_t height)
    {
        // A hostile header can declare a screen far larger than any frame. A loaded file's loader has
        // counted this model (one at a time) against the file's memory limit already; an animation
        // built in memory is held to the default limit here, before the memory is asked for.
        if (OvGIFFile::FrameBytes(width, height) > OvGIFFile::kDefaultMemoryLimit) throw OV_ERROR(errOutOfMemory);
        picture = OV_NEW(OvGIFFrame, width, height);
        OvBitmapImage& mask = picture->GetMask();
        mask.SetPolarity(0);
        mask.SetBackground(0);
        mask.ClearPixels();
    }

    OvGIFFrame& Picture() const { return *picture; }

    // Takes note of the frame about to be shown (its area on the screen and, when the viewer will
    // restore that area afterwards, what the area holds now).
    void BeginFrame(const OvGIFFrame& frame)
    {
        const OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
        frameLeft = info.left;
        frameTop = info.top;
        disposal = info.disposal;
        area = OvRect{std::min(frameLeft, picture->GetWidth()), std::min(frameTop, picture->GetHeight()),
                      std::min(frameTop + frame.GetHeight(), picture->GetHeight()),
                      std::min(frameLeft + frame.GetWidth(), picture->GetWidth())};
        saved.reset();
        if (disposal == kDisposalRestorePrevious && !area.IsEmpty()) saved = picture->Crop(area);
    }

    // The smallest rectangle, in the frame's own coordinates, holding every pixel of the frame's area
    // on which something is drawn; empty when there is none.
    OvRect DrawnUnderFrame() const
    {
        OvRect drawn{area.right, area.bottom, area.top, area.left};
        const OvPixelLock mask(picture->GetMask());
        for (std::uint32_t y = area.top; y < area.bottom; ++y) {
            for (std::uint32_t x = area.left; x < area.right; ++x) {
                if (!OvBitmapImage::StoredBitAt(mask.Row(y), x)) continue;
                drawn = OvRect{std::min(drawn.left, x), std::min(drawn.top, y), std::max(drawn.bottom, y + 1), std::max(drawn.right, x + 1)};
            }
        }
        if (drawn.IsEmpty()) return OvRect{};
        return OvRect{drawn.left - frameLeft, drawn.top - frameTop, drawn.bottom - frameTop, drawn.right - frameLeft};
    }

    // Draws the frame's opaque pixels: each becomes drawn and takes the frame's index.
    void Draw(const OvGIFFrame& frame) const
    {
        const OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
        const OvBitmapImage& frameMask = frame.GetMask();
        const OvPixelLock pixels(frame.GetImage());
        const OvPixelLock mask(frameMask);
        const OvPixelLock screenPixels(picture->GetImage());
        const OvPixelLock screenMask(picture->GetMask());
        // Pixels off the screen leave the model alone.
        for (std::uint32_t r = 0; r < frame.GetHeight() && info.top + r < picture->GetHeight(); ++r) {
            const std::uint32_t y = info.top + r;
            for (std::uint32_t c = 0; c < frame.GetWidth() && info.left + c < picture->GetWidth(); ++c) {
                if (!frameMask.LogicalValueAt(mask.Row(r), c)) continue;
                OvBitmapImage::SetStoredBitAt(screenMask.Row(y), info.left + c, true);
                screenPixels.Row(y)[info.left + c] = pixels.Row(r)[c];
            }
        }
    }

    // The viewer disposes of the frame that BeginFrame named.
    void EndFrame()
    {
        if (disposal == kDisposalRestoreBackground) ClearArea();
        if (saved) picture->Paste(OvPoint{area.left, area.top}, *saved);
        saved.reset();
    }

private:
    void ClearArea() const
    {
        const OvPixelLock mask(picture->GetMask());
        for (std::uint32_t y = area.top; y < area.bottom; ++y) {
            for (std::uint32_t x = area.left; x < area.right; ++x) OvBitmapImage::SetStoredBitAt(mask.Row(y), x, false);
        }
    }

    std::unique_ptr<OvGIFFrame> picture;
    std::uint32_t frameLeft = 0;
    std::uint32_t frameTop = 0;
    std::uint32_t disposal = 0;
    OvRect area;
    std::unique_ptr<OvImage> saved;
};

class FrameDifferencer {
public:
    FrameDifferencer(OvGIFFrame& frame, ScreenModel& screen) : frame(frame), screen(screen) {}

    void Run()
    {
        OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
        // Methods 0 and 4 to 7 leave the frame in place as 1 does; 2 and 3 change what the viewer
        // shows next, so they stay.
        if (info.disposal != kDisposalRestoreBackground && info.disposal != kDisposalRestorePrevious) info.disposal = kDisposalLeave;
        screen.BeginFrame(frame);
        left = info.left;
        top = info.top;
        width = frame.GetWidth();
        height = frame.GetHeight();
        transparentBit = frame.GetMask().GetPolarity() != 0;
        const OvColorTable& table = frame.GetImage().GetColorTable();
        for (std::uint32_t i = 0; i < colors.size(); ++i) colors[i] = table.ColorOrBlack(i);
        const std::size_t pixelCount = std::size_t(width) * height;
        if (pixelCount == 0) {
            screen.EndFrame();
            return;
        }
        cleared.reset(new (std::nothrow) std::uint8_t[pixelCount]());
        if (!cleared) throw OV_ERROR(errOutOfMemory);
        {
            const OvPixelLock pixels(frame.GetImage());
            const OvPixelLock mask(frame.GetMask());
            const OvPixelLock screenPixels(screen.Picture().GetImage());
            const OvPixelLock screenMask(screen.Picture().GetMask());
            ClearPixelsShownAlready(pixels, mask, screenPixels, screenMask);
            PutBackShortRuns(mask);
        }
        // Only what stays opaque reaches the screen: under a cleared pixel the viewer goes on showing
        // the color already there, and later frames must be compared with that color.
        screen.Draw(frame);
        screen.EndFrame();
        cleared.reset();
        frame.SetHasTransparency(frame.HasTransparentPixels());
    }

private:
    void ClearPixelsShownAlready(const OvPixelLock& pixels, const OvPixelLock& mask, const OvPixelLock& screenPixels,
                                 const OvPixelLock& screenMask)
    {
        const std::uint32_t screenWidth = screen.Picture().GetWidth();
        const std::uint32_t screenHeight = screen.Picture().GetHeight();
        for (std::uint32_t r = 0; r < height; ++r) {
            const std::uint8_t* pixelRow = pixels.Row(r);
            std::uint8_t* maskRow = mask.Row(r);
            const std::uint32_t y = top + r;
            for (std::uint32_t c = 0; c < width; ++c) {
                const std::uint32_t x = left + c;
                // Pixels off the screen stay opaque and leave the model alone.
                if (x >= screenWidth || y >= screenHeight) continue;
                const std::uint8_t* screenMaskRow = screenMask.Row(y);
                if (OvBitmapImage::StoredBitAt(maskRow, c) == transparentBit || !OvBitmapImage::StoredBitAt(screenMaskRow, x)) continue;
                const std::uint8_t p = pixelRow[c];
                const std::uint8_t q = screenPixels.Row(y)[x];
                if (p == q || CloseColors(colors[p], colors[q])) {
                    OvBitmapImage::SetStoredBitAt(maskRow, c, transparentBit);
                    cleared[std::size_t(r) * width + c] = 1;
                }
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
    ScreenModel& screen;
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
    // Only a frame restored to background needs to know what lies under it; without one the screen
    // is not modelled at all.
    if (!AnyFrameRestoresBackground(animation)) {
        for (std::uint32_t i = 0; i < animation.Count(); ++i) animation.ReplaceFrame(i, GIFFrameAt(animation, i).CropToOpaque());
        return;
    }
    ScreenModel screen(animation.GetWidth(), animation.GetHeight());
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        const OvGIFFrame& frame = GIFFrameAt(animation, i);
        screen.BeginFrame(frame);
        // The viewer clears the whole area of such a frame after it: whatever was drawn there before
        // must stay inside the cropped frame, or it would outlive the frame on the screen.
        const bool restoresBackground = GIFFrameInfoOf(frame).disposal == kDisposalRestoreBackground;
        animation.ReplaceFrame(i, frame.CropToOpaque(restoresBackground ? screen.DrawnUnderFrame() : OvRect{}));
        screen.Draw(GIFFrameAt(animation, i));
        screen.EndFrame();
    }
}

void DifferenceFrames(OvAnimation& animation)
{
    ScreenModel screen(animation.GetWidth(), animation.GetHeight());
    for (std::uint32_t i = 0; i < animation.Count(); ++i) FrameDifferencer(GIFFrameAt(animation, i), screen).Run();
}
