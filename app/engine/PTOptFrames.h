// The engine's frame steps: cropping frames to their opaque pixels and making pixels transparent
// where the screen already shows (nearly) the same color.
#pragma once

class OvAnimation;
class PTOptHost;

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
