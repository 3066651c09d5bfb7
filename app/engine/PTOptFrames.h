// The engine's frame steps: cropping frames to their opaque pixels and making pixels transparent
// where the screen already shows (nearly) the same color.
#pragma once

#include <cstdint>
#include <memory>

class OvAnimation;
class PTOptHost;
class PTOptScreenModel;

// Cuts every frame to the smallest rectangle holding its opaque pixels, moving its position so that
// they stay in place on the screen. A frame restored to background (disposal 2) also keeps the part
// of its area where earlier frames left something drawn, since the viewer clears exactly that area
// after it. A lone frame is cropped only when the preference "ALLOWCROP" is set (an unreadable value
// counts as off), since its frame size is the picture's visible size. Frames are cut on up to
// threadCount threads (0: one per core) when no frame restores to background.
void CropFrames(OvAnimation& animation, PTOptHost& host, unsigned threadCount = 0);

// Walks the frames in display order over a model of the screen (disposal 2 clears a frame's area,
// 3 restores what the area showed before it) and makes a frame's opaque pixel transparent where the
// screen shows the same index or a color within 28 levels on each channel; transparent runs of one
// or two pixels are made opaque again, since they would only break up the frame's runs. Only the
// pixels left opaque reach the screen model, so later frames are compared with what a viewer shows.
// Disposal methods 0 and 4 to 7 become 1; 2 and 3 stay. All frames must index one color table.
// Each frame's pixels are compared on up to threadCount threads (0: one per core).
void DifferenceFrames(OvAnimation& animation, unsigned threadCount = 0);

// Whether the frames of a file of frameCount frames may be cropped: always for an animation; a lone
// frame only when the preference "ALLOWCROP" is set (an unreadable value counts as off), since its
// frame size is the picture's visible size.
bool PTOptCropAllowed(std::uint32_t frameCount, PTOptHost& host);

// CropFrames for frames handed over a few at a time, in display order: the frames of each call follow
// those of the call before on the screen.
class PTOptCropper {
public:
    // modelScreen: some frame of the animation restores to background, so what lies under it must be
    // known; the screen is then modelled and the frames are cut one after the other.
    PTOptCropper(std::uint32_t screenWidth, std::uint32_t screenHeight, bool cropAllowed, bool modelScreen);
    ~PTOptCropper();
    PTOptCropper(const PTOptCropper&) = delete;
    PTOptCropper& operator=(const PTOptCropper&) = delete;

    // Crops frames, the next ones in display order; on up to threadCount threads when the screen is
    // not modelled.
    void CropFrames(OvAnimation& frames, unsigned threadCount);

private:
    bool cropAllowed;
    std::unique_ptr<PTOptScreenModel> screen;
};

// DifferenceFrames for frames handed over a few at a time, in display order, over one screen model.
class PTOptDifferencer {
public:
    // Allocation of the screen model fails with errOutOfMemory.
    PTOptDifferencer(std::uint32_t screenWidth, std::uint32_t screenHeight);
    ~PTOptDifferencer();
    PTOptDifferencer(const PTOptDifferencer&) = delete;
    PTOptDifferencer& operator=(const PTOptDifferencer&) = delete;

    void DifferenceFrames(OvAnimation& frames, unsigned threadCount);

private:
    std::unique_ptr<PTOptScreenModel> screen;
};
