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
#include "PTOptParallel.h"

namespace {

constexpr std::uint32_t kDisposalLeave = 1;
constexpr std::uint32_t kDisposalRestoreBackground = 2;
constexpr std::uint32_t kDisposalRestorePrevious = 3;
// Colors this close on every channel count as the color already on screen.
constexpr int kSameColorTolerance = 28;

bool AnyFrameRestoresBackground(const OvAnimation& animation)
{
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        if (GIFFrameInfoOf(GIFFrameAt(animation, i)).disposal == kDisposalRestoreBackground) return true;
    }
    return false;
}

// How many of extent pixels starting at offset lie on a screen extent pixels long.
std::uint32_t VisibleExtent(std::uint32_t offset, std::uint32_t extent, std::uint32_t screenExtent)
{
    return offset >= screenExtent ? 0 : std::min(extent, screenExtent - offset);
}

bool CloseColors(const OvColor& a, const OvColor& b)
{
    return std::abs(a.red - b.red) <= kSameColorTolerance && std::abs(a.green - b.green) <= kSameColorTolerance &&
           std::abs(a.blue - b.blue) <= kSameColorTolerance;
}

}  // namespace

// What is on the logical screen after each frame: the index last drawn at every pixel, and a mask
// whose stored bit is 1 where something is drawn and not disposed of (none at the start). It follows
// each frame's disposal as a viewer does: 2 clears the frame's area to nothing drawn, 3 puts the
// area back as it was before the frame, anything else leaves the frame in place.
class PTOptScreenModel {
public:
    PTOptScreenModel(std::uint32_t width, std::uint32_t height)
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
        const OvRect drawn = picture->GetMask().StoredBitBounds(area, true);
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
        const std::uint32_t rows = VisibleExtent(info.top, frame.GetHeight(), picture->GetHeight());
        const std::uint32_t columns = VisibleExtent(info.left, frame.GetWidth(), picture->GetWidth());
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* pixelRow = pixels.Row(r);
            std::uint8_t* screenPixelRow = screenPixels.Row(info.top + r) + info.left;
            std::uint8_t* screenMaskRow = screenMask.Row(info.top + r);
            OvBitmapImage::ForEachStoredRun(mask.Row(r), 0, columns, frameMask.StoredBitOf(true),
                                            [&](std::uint32_t begin, std::uint32_t end) {
                                                OvBitmapImage::SetStoredBits(screenMaskRow, info.left + begin, info.left + end, true);
                                                std::copy(pixelRow + begin, pixelRow + end, screenPixelRow + begin);
                                            });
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
        for (std::uint32_t y = area.top; y < area.bottom; ++y) OvBitmapImage::SetStoredBits(mask.Row(y), area.left, area.right, false);
    }

    std::unique_ptr<OvGIFFrame> picture;
    std::uint32_t frameLeft = 0;
    std::uint32_t frameTop = 0;
    std::uint32_t disposal = 0;
    OvRect area;
    std::unique_ptr<OvImage> saved;
};

namespace {

class FrameDifferencer {
public:
    FrameDifferencer(OvGIFFrame& frame, PTOptScreenModel& screen, unsigned threadCount)
        : frame(frame), screen(screen), threadCount(threadCount)
    {
    }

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
    // A row's pixels are compared with the screen's alone, so bands of rows are cleared on several
    // threads.
    void ClearPixelsShownAlready(const OvPixelLock& pixels, const OvPixelLock& mask, const OvPixelLock& screenPixels,
                                 const OvPixelLock& screenMask)
    {
        // Pixels off the screen stay opaque and leave the model alone.
        const std::uint32_t rows = VisibleExtent(top, height, screen.Picture().GetHeight());
        const std::uint32_t columns = VisibleExtent(left, width, screen.Picture().GetWidth());
        const std::uint32_t bands = (rows + kRowsPerBand - 1) / kRowsPerBand;
        ForEachInParallel(bands, threadCount, [&](std::uint32_t band) {
            const std::uint32_t end = std::min(rows, (band + 1) * kRowsPerBand);
            for (std::uint32_t r = band * kRowsPerBand; r < end; ++r)
                ClearRowShownAlready(r, columns, pixels, mask, screenPixels, screenMask);
        });
    }

    void ClearRowShownAlready(std::uint32_t r, std::uint32_t columns, const OvPixelLock& pixels, const OvPixelLock& mask,
                              const OvPixelLock& screenPixels, const OvPixelLock& screenMask)
    {
        const std::uint8_t* pixelRow = pixels.Row(r);
        std::uint8_t* maskRow = mask.Row(r);
        const std::uint8_t* screenPixelRow = screenPixels.Row(top + r) + left;
        const std::uint8_t* screenMaskRow = screenMask.Row(top + r);
        std::uint8_t* clearedRow = cleared.get() + std::size_t(r) * width;
        // Clearing changes bits only inside the run being visited, never ahead of the walk.
        OvBitmapImage::ForEachStoredRun(maskRow, 0, columns, !transparentBit, [&](std::uint32_t begin, std::uint32_t end) {
            for (std::uint32_t c = begin; c < end; ++c) {
                if (!OvBitmapImage::StoredBitAt(screenMaskRow, left + c)) continue;
                const std::uint8_t p = pixelRow[c];
                const std::uint8_t q = screenPixelRow[c];
                if (p == q || CloseColors(colors[p], colors[q])) {
                    OvBitmapImage::SetStoredBitAt(maskRow, c, transparentBit);
                    clearedRow[c] = 1;
                }
            }
        });
    }

    // A transparent run of one or two pixels costs more codes than it saves; such a run's pixels that
    // differencing cleared become opaque again. The first pixel never takes part in a walk back.
    // Runs are counted in the mask alone: a cleared pixel is transparent there until a walk back makes
    // it opaque, and walks back only touch pixels behind the one that ends the run.
    void PutBackShortRuns(const OvPixelLock& mask)
    {
        cleared[0] = 0;
        std::uint32_t run = 0;
        for (std::uint32_t r = 0; r < height; ++r) {
            const std::uint8_t* maskRow = mask.Row(r);
            for (std::uint32_t x = 0; x < width;) {
                const std::uint32_t opaque = OvBitmapImage::FindStoredBit(maskRow, x, width, !transparentBit);
                run += opaque - x;
                if (opaque == width) break;
                if (run == 1 || run == 2) PutBackClearedBefore(mask, std::size_t(r) * width + opaque);
                run = 0;
                x = OvBitmapImage::FindStoredBit(maskRow, opaque, width, transparentBit);
            }
        }
    }

    // Makes the cleared pixels right before pixel k (counted over the whole frame) opaque again.
    void PutBackClearedBefore(const OvPixelLock& mask, std::size_t k) const
    {
        for (std::size_t j = k; j > 0 && cleared[j - 1]; --j) {
            OvBitmapImage::SetStoredBitAt(mask.Row(std::uint32_t((j - 1) / width)), std::uint32_t((j - 1) % width), !transparentBit);
        }
    }

    // Enough rows that a band's work outweighs handing it to a thread.
    static constexpr std::uint32_t kRowsPerBand = 64;

    OvGIFFrame& frame;
    PTOptScreenModel& screen;
    const unsigned threadCount;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool transparentBit = false;
    std::array<OvColor, 256> colors{};
    std::unique_ptr<std::uint8_t[]> cleared;
};

}  // namespace

bool PTOptCropAllowed(std::uint32_t frameCount, PTOptHost& host)
{
    if (frameCount > 1) return true;
    std::uint32_t allowCrop = 0;
    return host.ReadNumber("ALLOWCROP", allowCrop) && allowCrop != 0;
}

PTOptCropper::PTOptCropper(std::uint32_t screenWidth, std::uint32_t screenHeight, bool cropAllowed, bool modelScreen)
    : cropAllowed(cropAllowed)
{
    // Only a frame restored to background needs to know what lies under it; without one the screen
    // is not modelled at all, and each frame is cut on its own.
    if (cropAllowed && modelScreen) screen = std::make_unique<PTOptScreenModel>(screenWidth, screenHeight);
}

PTOptCropper::~PTOptCropper() = default;

namespace {

// Frame i cut to its opaque pixels and keep. A frame that would lose no pixel is not copied: it takes
// the one change the copy would have, its transparency flag brought in line with its pixels.
void CropFrameAt(OvAnimation& frames, std::uint32_t i, const OvRect& keep = OvRect{})
{
    OvGIFFrame& frame = GIFFrameAt(frames, i);
    const OvRect bounds = frame.OpaqueCropBounds(keep);
    if (bounds == OvRect{0, 0, frame.GetHeight(), frame.GetWidth()}) {
        frame.SetHasTransparency(frame.HasTransparentPixels());
        return;
    }
    frames.ReplaceFrame(i, frame.CroppedTo(bounds));
}

}  // namespace

void PTOptCropper::CropFrames(OvAnimation& frames, unsigned threadCount)
{
    if (!cropAllowed) return;
    if (!screen) {
        ForEachInParallel(frames.Count(), threadCount, [&frames](std::uint32_t i) { CropFrameAt(frames, i); });
        return;
    }
    for (std::uint32_t i = 0; i < frames.Count(); ++i) {
        const OvGIFFrame& frame = GIFFrameAt(frames, i);
        screen->BeginFrame(frame);
        // The viewer clears the whole area of such a frame after it: whatever was drawn there before
        // must stay inside the cropped frame, or it would outlive the frame on the screen.
        const bool restoresBackground = GIFFrameInfoOf(frame).disposal == kDisposalRestoreBackground;
        CropFrameAt(frames, i, restoresBackground ? screen->DrawnUnderFrame() : OvRect{});
        screen->Draw(GIFFrameAt(frames, i));
        screen->EndFrame();
    }
}

PTOptDifferencer::PTOptDifferencer(std::uint32_t screenWidth, std::uint32_t screenHeight)
    : screen(std::make_unique<PTOptScreenModel>(screenWidth, screenHeight))
{
}

PTOptDifferencer::~PTOptDifferencer() = default;

void PTOptDifferencer::DifferenceFrames(OvAnimation& frames, unsigned threadCount)
{
    for (std::uint32_t i = 0; i < frames.Count(); ++i) FrameDifferencer(GIFFrameAt(frames, i), *screen, threadCount).Run();
}

void CropFrames(OvAnimation& animation, PTOptHost& host, unsigned threadCount)
{
    const bool cropAllowed = PTOptCropAllowed(animation.Count(), host);
    PTOptCropper(animation.GetWidth(), animation.GetHeight(), cropAllowed, AnyFrameRestoresBackground(animation))
        .CropFrames(animation, threadCount);
}

void DifferenceFrames(OvAnimation& animation, unsigned threadCount)
{
    PTOptDifferencer(animation.GetWidth(), animation.GetHeight()).DifferenceFrames(animation, threadCount);
}
