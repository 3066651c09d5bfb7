// The engine's frame steps: cropping frames to their opaque pixels and making pixels transparent
// where the screen already shows (nearly) the same color.
#pragma once

class OvAnimation;
class PTOptHost;

// Cuts every frame to the smallest rectangle holding its opaque pixels, moving its position so that
// they stay in place on the screen. A lone frame is cropped only when the preference "ALLOWCROP" is
// set (an unreadable value counts as off), since its frame size is the picture's visible size.
void CropFrames(OvAnimation& animation, PTOptHost& host);

// Walks the frames in display order over a model of the screen and makes a frame's opaque pixel
// transparent where the screen shows the same index or a color within 28 levels on each channel;
// transparent runs of one or two pixels are made opaque again, since they would only break up the
// frame's runs. Disposal methods other than 2 become 1. All frames must index one color table.
void DifferenceFrames(OvAnimation& animation);
