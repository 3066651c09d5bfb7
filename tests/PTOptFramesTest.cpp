// Cropping and frame differencing on hand-made animations whose frames share one color table, the
// way the full pass leaves them after palette unification.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "OvCode/OvGIFFile.h"
#include "OvErrorOf.h"
#include "OvPixelLoopTestSupport.h"
#include "PTOptFrames.h"
#include "PTOptTestSupport.h"

namespace {

// 0 black, 1 mid gray, 2 exactly 28 levels above 1 on every channel, 3 is 29 above 1 on red only,
// 4 far from everything, 5 within 28 of 2 but not of 1, 6 the transparent index of the tests.
const OvColorTable kShared = TableOf({Gray(0), Gray(100), Gray(128), {129, 100, 100}, {200, 0, 0}, Gray(150), Gray(7)});
// The transparent index of every frame that Row builds. In kShared it is also a real color, a
// near-black gray, yet a pixel holding it counts as transparent in every expected map.
constexpr std::uint8_t kT = 6;

// Builds a frame on the shared table with kT as its transparent index. The height is pixels.size()
// / width, so 12 pixels at width 4 give 3 rows. Disposal 0 is the default, which differencing
// later turns into 1.
FrameSpec Row(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t disposal = 0)
{
    FrameSpec frameSpec;
    frameSpec.width = width;
    frameSpec.height = static_cast<std::uint32_t>(pixels.size()) / width;
    frameSpec.pixels = std::move(pixels);
    frameSpec.table = kShared;
    frameSpec.disposal = disposal;
    frameSpec.hasTransparency = true;
    frameSpec.transparentIndex = kT;
    return frameSpec;
}

// A screen of the first frame's size, the first frame all index 1, then the given frames.
std::unique_ptr<OvAnimation> OverGray(std::uint32_t width, std::uint32_t height, const std::vector<FrameSpec>& later,
                                      std::uint32_t firstDisposal = 0)
{
    // The first frame fills the screen with index 1, so every later frame is compared against a
    // screen drawn everywhere with gray 100. firstDisposal decides what the viewer leaves on the
    // screen after it.
    std::vector<FrameSpec> frames{Row(std::vector<std::uint8_t>(width * height, 1), width, firstDisposal)};
    frames.insert(frames.end(), later.begin(), later.end());
    return MakeAnimation(width, height, frames);
}

// Over the gray screen, index 1 matches what is shown and is cleared, while the far index 4 stays.
// In the first case pixels 1, 3-4 and 6-8 are cleared. Each run of 1 or 2 is followed by an opaque
// pixel and is put back, while the run of 3 stays transparent.
TEST(PTOptDifferenceFramesTest, ShortRunsOfClearedPixelsAreMadeOpaqueAgain)
{
    const struct {
        const char* name;
        std::uint32_t width;
        std::vector<std::uint8_t> pixels;
        std::vector<int> opaque;
    } cases[] = {
        {"runs of 1, 2 and 3", 10, {4, 1, 4, 1, 1, 4, 1, 1, 1, 4}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1}},
        {"a run reaching the last pixel stays", 4, {4, 4, 4, 1}, {1, 1, 1, 0}},
        {"a run of 2 across a row end is one run", 4, {4, 4, 4, 1, 1, 4, 4, 4}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"a run of 3 across a row end is one run", 4, {4, 4, 1, 1, 1, 4, 4, 4}, {1, 1, 0, 0, 0, 1, 1, 1}},
        {"the first pixel is never walked back to", 4, {1, 1, 4, 4}, {0, 1, 1, 1}},
        {"a lone first pixel stays transparent", 4, {1, 4, 4, 4}, {0, 1, 1, 1}},
        {"pixels transparent before count in the run but stay", 4, {4, kT, 1, 4}, {1, 0, 1, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::uint32_t height = static_cast<std::uint32_t>(test.pixels.size()) / test.width;
        auto animation = OverGray(test.width, height, {Row(test.pixels, test.width)});
        DifferenceFrames(*animation);
        EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), test.opaque);
        // The frame's transparency flag must be set exactly when some pixel ended up transparent,
        // so it must be off when every run was put back.
        const bool anyTransparent = std::find(test.opaque.begin(), test.opaque.end(), 0) != test.opaque.end();
        EXPECT_EQ(GIFFrameAt(*animation, 1).HasTransparency(), anyTransparent);
    }
}

TEST(PTOptDifferenceFramesTest, ColorsWithin28LevelsOfWhatTheScreenShowsCountAsTheSame)
{
    auto animation = OverGray(8, 1, {Row({4, 2, 4, 2, 2, 2, 3, 4}, 8), Row({4, 5, 4, 5, 5, 5, 3, 3}, 8)});
    DifferenceFrames(*animation);
    // Index 2 is exactly 28 levels from the gray on screen, index 3 is 29; the lone cleared 2 is put
    // back, so the screen shows 4 2 4 1 1 1 3 4 afterwards.
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 1, 1, 0, 0, 0, 1, 1}));
    // Index 5 is within 28 of index 2 but 50 levels from the gray that still shows under the cleared
    // pixels: only the put-back pixel 1 lets it through. Comparing with the frame's own cleared
    // pixels instead would drift further from the screen with every frame.
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 2)), (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1}));
    // Cleared pixels keep their image indices; the writer fills in the transparent index.
    EXPECT_EQ(PixelsOf(GIFFrameAt(*animation, 1).GetImage()), (std::vector<std::uint8_t>{4, 2, 4, 2, 2, 2, 3, 4}));
}

TEST(PTOptDifferenceFramesTest, FirstFrameKeepsItsPixelsButItsTransparencyFlagIsRecomputed)
{
    // The flag is forced on although every pixel is opaque. Nothing is drawn under the first
    // frame, so no pixel is cleared and the step must turn the flag off again.
    auto animation = MakeAnimation(4, 1, {Row({1, 1, 1, 1}, 4)});
    GIFFrameAt(*animation, 0).SetHasTransparency(true);
    DifferenceFrames(*animation);
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 0)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(GIFFrameAt(*animation, 0).HasTransparency());
}

TEST(PTOptDifferenceFramesTest, AfterDisposalToBackgroundNothingInThatAreaIsCleared)
{
    // The gray first frame is restored to background, so nothing counts as drawn under the second
    // frame. Its identical gray pixels must therefore stay opaque, and the first frame keeps its
    // disposal of 2.
    auto animation = OverGray(4, 1, {Row({1, 1, 1, 1}, 4)}, 2);
    DifferenceFrames(*animation);
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(GIFFrameAt(*animation, 1).HasTransparency());
    EXPECT_EQ(GIFFrameInfoOf(GIFFrameAt(*animation, 0)).disposal, 2u);
}

TEST(PTOptDifferenceFramesTest, DisposalsThatLeaveTheFrameInPlaceBecomeLeaveInPlace)
{
    // All eight values are tried, including the undefined 4 to 7. Only restore to background (2)
    // and restore to previous (3) survive; every other value becomes 1.
    for (std::uint32_t disposal = 0; disposal <= 7; ++disposal) {
        SCOPED_TRACE(disposal);
        auto animation = MakeAnimation(1, 1, {Row({1}, 1, disposal)});
        DifferenceFrames(*animation);
        const bool kept = disposal == 2 || disposal == 3;
        EXPECT_EQ(GIFFrameInfoOf(GIFFrameAt(*animation, 0)).disposal, kept ? disposal : 1u);
    }
}

TEST(PTOptDifferenceFramesTest, AfterRestoreToPreviousTheScreenShowsWhatItShowedBefore)
{
    // The far color of frame 1 is taken back by the viewer, so the gray of frame 2 is already shown.
    auto animation = OverGray(4, 1, {Row({4, 4, 4, 4}, 4, 3), Row({1, 1, 1, 1}, 4)});
    DifferenceFrames(*animation);
    // Frame 1 is all far red and stays opaque. After it the screen is gray again, so all of frame
    // 2 matches, and because the run reaches the last pixel none of it is put back.
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 2)), (std::vector<int>{0, 0, 0, 0}));
}

TEST(PTOptDifferenceFramesTest, FramesAreComparedAtTheirScreenPosition)
{
    // The second frame covers screen columns 2 and 3 of the second row only.
    auto animation = OverGray(4, 2, {});
    // A 4 x 1 frame placed at row 1, so its pixels are compared with the gray of the second screen
    // row. Its three gray pixels form a run of 3 that ends the frame, so they stay cleared.
    FrameSpec part = Row({4, 1, 1, 1}, 4);
    part.left = 0;
    part.top = 1;
    animation->AppendFrame(MakeFrame(part), false);
    DifferenceFrames(*animation);
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 0, 0, 0}));
}

TEST(PTOptDifferenceFramesTest, ScreenTooLargeToModelIsRefusedBeforeAllocating)
{
    // The screen model would need 65535 x 65535 cells, about 4.3 billion, even though each frame
    // is a single pixel.
    auto animation = MakeAnimation(65535, 65535, {Row({1}, 1), Row({1}, 1)});
    EXPECT_EQ(ErrorCodeOf([&] { DifferenceFrames(*animation); }), errOutOfMemory);
}

// A 4 x 3 frame at (2, 1) whose opaque pixels are the middle two of the middle row.
FrameSpec BorderedFrame()
{
    // Of the 12 pixels only 5 and 6 are opaque: row 1, columns 1 and 2. Cropped, the frame becomes
    // 2 x 1 at screen position (3, 2).
    FrameSpec frameSpec = Row({kT, kT, kT, kT, kT, 4, 4, kT, kT, kT, kT, kT}, 4);
    frameSpec.left = 2;
    frameSpec.top = 1;
    return frameSpec;
}

// A frame's position and size compared as one value, so a single check covers all four numbers.
struct Placement {
    std::uint16_t left, top, width, height;
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement PlacementOf(const OvGIFFrame& frame)
{
    const OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
    return {info.left, info.top, info.width, info.height};
}

TEST(PTOptCropFramesTest, SingleImageIsCroppedOnlyWhenAllowCropIsSet)
{
    const struct {
        const char* name;
        std::map<std::string, std::uint32_t> numbers;
        Placement expected;
    } cases[] = {
        {"preference missing", {}, {2, 1, 4, 3}},
        {"preference off", {{"ALLOWCROP", 0}}, {2, 1, 4, 3}},
        {"preference on", {{"ALLOWCROP", 1}}, {3, 2, 2, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingHost host;
        host.numbers = test.numbers;
        auto animation = MakeAnimation(10, 10, {BorderedFrame()});
        CropFrames(*animation, host);
        EXPECT_EQ(PlacementOf(GIFFrameAt(*animation, 0)), test.expected);
        // host.reads lists every preference read through the host. For a single image ALLOWCROP is
        // asked exactly once, whatever its value, and a missing number acts as off.
        EXPECT_EQ(host.reads, std::vector<std::string>{"ALLOWCROP"});
        EXPECT_EQ(animation->GetWidth(), 10u);
        EXPECT_EQ(animation->GetHeight(), 10u);
    }
}

TEST(PTOptCropFramesTest, AnimationIsCroppedWithoutAskingThePreference)
{
    RecordingHost host;
    host.numbers["ALLOWCROP"] = 0;
    // Six transparent pixels, 3 x 2 at (5, 4). With no opaque pixel the bounds are empty.
    FrameSpec empty = Row(std::vector<std::uint8_t>(6, kT), 3);
    empty.left = 5;
    empty.top = 4;
    auto animation = MakeAnimation(10, 10, {BorderedFrame(), empty});
    CropFrames(*animation, host);
    EXPECT_EQ(PlacementOf(GIFFrameAt(*animation, 0)), (Placement{3, 2, 2, 1}));
    EXPECT_EQ(PixelsOf(GIFFrameAt(*animation, 0).GetImage()), (std::vector<std::uint8_t>{4, 4}));
    // A wholly transparent frame keeps one pixel at its top-left corner.
    EXPECT_EQ(PlacementOf(GIFFrameAt(*animation, 1)), (Placement{5, 4, 1, 1}));
    EXPECT_TRUE(host.reads.empty());
}

// A frame that loses no pixel stays as it is, but for its transparency flag, which follows its
// pixels as that of a cut frame does.
TEST(PTOptCropFramesTest, FrameThatLosesNoPixelKeepsItsPlaceAndItsTransparencyFollowsItsPixels)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> pixels;
        bool flagBefore;
        bool flagAfter;
    } cases[] = {
        {"opaque, flagged transparent", {1, 2, 3}, true, false},
        {"transparent inside, flag missing", {1, kT, 3}, false, true},
        {"transparent inside, flagged", {1, kT, 3}, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Both frames span the 3 x 1 screen, and the first has opaque pixels in columns 0 and 2.
        // Its bounds are therefore the whole frame, and only its flag can change.
        auto animation = MakeAnimation(3, 1, {Row(test.pixels, 3), Row({1, 1, 1}, 3)});
        GIFFrameAt(*animation, 0).SetHasTransparency(test.flagBefore);
        RecordingHost host;
        CropFrames(*animation, host);
        const OvGIFFrame& frame = GIFFrameAt(*animation, 0);
        EXPECT_EQ(PlacementOf(frame), (Placement{0, 0, 3, 1}));
        EXPECT_EQ(OpaqueMapOf(frame), (std::vector<int>{1, test.pixels[1] != kT, 1}));
        EXPECT_EQ(frame.HasTransparency(), test.flagAfter);
    }
}

// A frame restored to background clears its whole area after it: what was drawn there before it
// must stay inside it, while a border with nothing under it can still go.
TEST(PTOptCropFramesTest, FrameRestoredToBackgroundKeepsTheAreaWhereSomethingIsDrawnUnderIt)
{
    // Moves a frame to a screen column, for frames narrower than the 6-pixel screen.
    const auto at = [](FrameSpec frameSpec, std::uint16_t left) {
        frameSpec.left = left;
        return frameSpec;
    };
    // A full-width frame that is restored to background and whose only opaque pixel is in column
    // 3. Which columns it keeps depends on what lies under it.
    const FrameSpec onePixelAtColumn3 = Row({kT, kT, kT, 4, kT, kT}, 6, 2);
    const struct {
        const char* name;
        std::vector<FrameSpec> frames;
        Placement expected;
    } cases[] = {
        {"drawn under every column", {Row({1, 1, 1, 1, 1, 1}, 6), onePixelAtColumn3}, {0, 0, 6, 1}},
        {"drawn under columns 1 and 2 only", {at(Row({1, 1}, 2), 1), onePixelAtColumn3}, {1, 0, 3, 1}},
        {"nothing drawn under it", {at(Row({1}, 1), 5), at(Row({kT, kT, 4, kT, kT}, 5, 2), 0)}, {2, 0, 1, 1}},
        {"cleared by an earlier restore to background", {Row({1, 1, 1, 1, 1, 1}, 6, 2), onePixelAtColumn3}, {3, 0, 1, 1}},
        {"taken back by a restore to previous", {Row({1, 1, 1, 1, 1, 1}, 6, 3), onePixelAtColumn3}, {3, 0, 1, 1}},
        {"the previous screen comes back", {Row({1, 1, 1, 1, 1, 1}, 6), Row({kT, kT, kT, 4, kT, kT}, 6, 3), onePixelAtColumn3},
         {0, 0, 6, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingHost host;
        auto animation = MakeAnimation(6, 1, test.frames);
        CropFrames(*animation, host);
        // In the second case the first frame covers columns 1 and 2. The last frame then keeps
        // columns 1 to 3, its own pixel plus the two cells its disposal will clear, which gives
        // (1, 0, 3, 1).
        EXPECT_EQ(PlacementOf(GIFFrameAt(*animation, animation->Count() - 1)), test.expected);
    }
}

// ---- The frame steps against a plain model that walks every pixel of a screen of vectors ----

struct PlainFrame {
    // A frame flattened to plain values, so an engine frame and a model frame compare field by
    // field. opaque holds 1 or 0 per pixel in row order.
    std::uint32_t left, top, width, height, disposal;
    std::vector<std::uint8_t> pixels;
    std::vector<int> opaque;
    // All 256 entries of the frame's table, with those past its end read as black. Every index a
    // pixel may hold then has a color, and whole tables compare at once.
    std::array<OvColor, 256> colors;

    friend bool operator==(const PlainFrame&, const PlainFrame&) = default;
};

PlainFrame PlainFrameOf(const OvGIFFrame& frame)
{
    const OvGIFFrameInfo& info = GIFFrameInfoOf(frame);
    PlainFrame plain{info.left, info.top, frame.GetWidth(), frame.GetHeight(), info.disposal, PixelsOf(frame.GetImage()),
                     OpaqueMapOf(frame), {}};
    for (std::uint32_t i = 0; i < 256; ++i) plain.colors[i] = frame.GetImage().GetColorTable().ColorOrBlack(i);
    return plain;
}

std::vector<PlainFrame> PlainFramesOf(const OvAnimation& animation)
{
    std::vector<PlainFrame> frames;
    for (std::uint32_t i = 0; i < animation.Count(); ++i) frames.push_back(PlainFrameOf(GIFFrameAt(animation, i)));
    return frames;
}

// The logical screen: the index last drawn at every pixel and whether something is drawn there.
class PlainScreen {
public:
    // shown and drawn hold one cell per screen pixel in row order. A fresh screen has nothing
    // drawn.
    PlainScreen(std::uint32_t width, std::uint32_t height) : width(width), height(height), shown(width * height), drawn(width * height) {}

    // Parts of a frame past the right or bottom edge are left out. Offsets are unsigned, so no
    // frame can pass the left or top edge.
    bool OnScreen(const PlainFrame& frame, std::uint32_t r, std::uint32_t c) const
    {
        return frame.left + c < width && frame.top + r < height;
    }
    // The row-major cell of frame pixel (r, c). The product is taken in size_t.
    std::size_t At(const PlainFrame& frame, std::uint32_t r, std::uint32_t c) const
    {
        return std::size_t{frame.top + r} * width + frame.left + c;
    }
    // Only opaque pixels that lie on the screen are painted. Transparent ones change neither what
    // is shown nor whether anything is drawn.
    void Draw(const PlainFrame& frame)
    {
        for (std::uint32_t r = 0; r < frame.height; ++r) {
            for (std::uint32_t c = 0; c < frame.width; ++c) {
                if (!OnScreen(frame, r, c) || !frame.opaque[r * frame.width + c]) continue;
                drawn[At(frame, r, c)] = true;
                shown[At(frame, r, c)] = frame.pixels[r * frame.width + c];
            }
        }
    }
    // What a viewer does after frame (the frame as it was before the step), given the screen before it.
    void Dispose(const PlainFrame& frame, const PlainScreen& before)
    {
        for (std::uint32_t r = 0; r < frame.height; ++r) {
            for (std::uint32_t c = 0; c < frame.width; ++c) {
                if (!OnScreen(frame, r, c)) continue;
                // Restore to background only marks the area as undrawn. The stale shown indices
                // stay, but every reader checks drawn first.
                if (frame.disposal == 2) drawn[At(frame, r, c)] = false;
                // Restore to previous copies both arrays back from the screen as it was before the
                // frame, inside the frame's area only. Other disposals leave the screen as drawn.
                if (frame.disposal != 3) continue;
                drawn[At(frame, r, c)] = before.drawn[At(frame, r, c)];
                shown[At(frame, r, c)] = before.shown[At(frame, r, c)];
            }
        }
    }

    std::uint32_t width, height;
    std::vector<std::uint8_t> shown;
    std::vector<bool> drawn;
};

// The tolerance is inclusive and applies per channel: 100 and 128 differ by 28 and match, while
// 100 and 129 differ by 29 and do not. The channels are promoted to int before the subtraction.
bool CloseOnEveryChannel(const OvColor& a, const OvColor& b)
{
    return std::abs(a.red - b.red) <= 28 && std::abs(a.green - b.green) <= 28 && std::abs(a.blue - b.blue) <= 28;
}

// The reference for DifferenceFrames. Frame by frame, it normalizes the disposal and clears pixels
// that repeat what the screen shows. It then puts back short cleared runs, draws the result and
// disposes it against a copy of the screen taken before the frame.
void DifferencePlainly(std::vector<PlainFrame>& frames, std::uint32_t screenWidth, std::uint32_t screenHeight)
{
    PlainScreen screen(screenWidth, screenHeight);
    for (PlainFrame& frame : frames) {
        // This runs before the copy and before Dispose, so Dispose only ever sees 1, 2 or 3.
        if (frame.disposal != 2 && frame.disposal != 3) frame.disposal = 1;
        // Restore to previous needs the screen as it was before this frame was drawn.
        const PlainScreen before = screen;
        std::vector<bool> cleared(frame.pixels.size());
        for (std::uint32_t r = 0; r < frame.height; ++r) {
            for (std::uint32_t c = 0; c < frame.width; ++c) {
                const std::size_t k = std::size_t{r} * frame.width + c;
                // Only an opaque pixel over a drawn cell can be cleared. After a restore to
                // background nothing there counts as drawn, so nothing is cleared.
                if (!screen.OnScreen(frame, r, c) || !frame.opaque[k] || !screen.drawn[screen.At(frame, r, c)]) continue;
                const std::uint8_t p = frame.pixels[k];
                const std::uint8_t q = screen.shown[screen.At(frame, r, c)];
                // The index shown on screen is looked up in this frame's own colors, as with a
                // shared table. Equal indices always match.
                if (p == q || CloseOnEveryChannel(frame.colors[p], frame.colors[q])) {
                    frame.opaque[k] = 0;
                    cleared[k] = true;
                }
            }
        }
        // Pixel 0 never counts as cleared, so a walk back stops before it. With pixels 1 1 4 4
        // over gray, pixel 1 returns while pixel 0 stays transparent.
        cleared[0] = false;
        // run counts consecutive pixels, continuing across row ends, that are either cleared now
        // or were transparent already.
        std::uint32_t run = 0;
        for (std::size_t k = 0; k < cleared.size(); ++k) {
            if (cleared[k] || !frame.opaque[k]) {
                ++run;
                continue;
            }
            // An opaque pixel ends the run. For a run of 1 or 2, the walk back reopens only pixels
            // cleared in this step and stops at the first one that was transparent before. A run
            // that reaches the last pixel is never ended, so it stays transparent.
            if (run == 1 || run == 2)
                for (std::size_t j = k; j > 0 && cleared[j - 1]; --j) frame.opaque[j - 1] = 1;
            run = 0;
        }
        // The differenced frame is drawn, so cleared pixels leave the earlier content on screen.
        // That content is what the next frame is compared with.
        screen.Draw(frame);
        screen.Dispose(frame, before);
    }
}

// The reference for CropFrames. Each frame is cut to the bounds of its opaque pixels. For restore
// to background, the bounds are widened to every cell that has something drawn under it.
void CropPlainly(std::vector<PlainFrame>& frames, std::uint32_t screenWidth, std::uint32_t screenHeight)
{
    PlainScreen screen(screenWidth, screenHeight);
    for (PlainFrame& frame : frames) {
        const PlainScreen before = screen;
        const PlainFrame uncropped = frame;
        OvRect bounds;
        // Grows bounds by one cell. As used here, OvRect takes left, top, bottom, right, and the
        // first cell starts the rectangle.
        const auto add = [&](std::uint32_t r, std::uint32_t c) {
            bounds = bounds.IsEmpty() ? OvRect{c, r, r + 1, c + 1}
                                      : OvRect{std::min(bounds.left, c), std::min(bounds.top, r), std::max(bounds.bottom, r + 1),
                                               std::max(bounds.right, c + 1)};
        };
        for (std::uint32_t r = 0; r < frame.height; ++r) {
            for (std::uint32_t c = 0; c < frame.width; ++c) {
                const bool drawnUnder = screen.OnScreen(frame, r, c) && screen.drawn[screen.At(frame, r, c)];
                if (frame.opaque[r * frame.width + c] || (frame.disposal == 2 && drawnUnder)) add(r, c);
            }
        }
        // With no cell to keep, the frame shrinks to its top-left pixel, which keeps the same left
        // and top.
        if (bounds.IsEmpty()) bounds = OvRect{0, 0, 1, 1};
        PlainFrame cropped = frame;
        cropped.left += bounds.left;
        cropped.top += bounds.top;
        cropped.width = bounds.Width();
        cropped.height = bounds.Height();
        cropped.pixels.clear();
        cropped.opaque.clear();
        for (std::uint32_t r = bounds.top; r < bounds.bottom; ++r) {
            for (std::uint32_t c = bounds.left; c < bounds.right; ++c) {
                cropped.pixels.push_back(frame.pixels[r * frame.width + c]);
                cropped.opaque.push_back(frame.opaque[r * frame.width + c]);
            }
        }
        frame = cropped;
        screen.Draw(frame);
        // Disposal uses the uncropped area. This gives the same screen as the cropped area would:
        // outside the crop this frame drew nothing, and nothing lay under it for restore to
        // background.
        screen.Dispose(uncropped, before);
    }
}

// Animations on a 13 x 7 screen whose frames reach past its right and bottom edges, of odd sizes,
// with every disposal method, runs and single pixels, an index beyond the table, and masks of
// either polarity.
std::unique_ptr<OvAnimation> RandomAnimation(std::uint32_t seed)
{
    // A seeded generator, so each seed always yields the same animation. Sizes run from 1 to 12 by
    // 1 to 6, positions from 0 to 12 by 0 to 6, and disposals from 0 to 7.
    std::mt19937 random(seed);
    std::vector<FrameSpec> frames;
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t width = 1 + random() % 12;
        const std::uint32_t height = 1 + random() % 6;
        FrameSpec frameSpec = Row(RunnyBytes(std::size_t{width} * height, 8, seed * 10 + i), width, random() % 8);
        frameSpec.left = static_cast<std::uint16_t>(random() % 13);
        frameSpec.top = static_cast<std::uint16_t>(random() % 7);
        frames.push_back(frameSpec);
    }
    auto animation = MakeAnimation(13, 7, frames);
    for (std::uint32_t i = 0; i < animation->Count(); ++i) {
        // About half of the frames, chosen by the same generator, have their mask rebuilt.
        if (random() % 2) continue;
        // The same logical values stored with polarity 0.
        const OvGIFFrame& frame = GIFFrameAt(*animation, i);
        OvBitmapImage mask(frame.GetWidth(), frame.GetHeight());
        mask.SetPolarity(0);
        const std::vector<int> opaque = OpaqueMapOf(frame);
        {
            const OvPixelLock lock(mask);
            for (std::uint32_t k = 0; k < opaque.size(); ++k)
                OvBitmapImage::SetStoredBitAt(lock.Row(k / frame.GetWidth()), k % frame.GetWidth(), opaque[k] != 0);
        }
        // The frame is swapped for one with the same image and the rebuilt mask, so both steps
        // must read opacity through the mask's polarity.
        animation->ReplaceFrame(i, std::make_unique<OvGIFFrame>(frame.GetImage(), mask));
    }
    return animation;
}

// Runs the crop and then the differencing, both on the engine's frames and on the model. The
// model's cropped frames are carried into its differencing, and every field is compared after each
// step.
void ExpectStepsMatchThePlainModel(OvAnimation& animation)
{
    std::vector<PlainFrame> expected = PlainFramesOf(animation);
    CropPlainly(expected, animation.GetWidth(), animation.GetHeight());
    RecordingHost host;
    CropFrames(animation, host);
    EXPECT_EQ(PlainFramesOf(animation), expected);

    DifferencePlainly(expected, animation.GetWidth(), animation.GetHeight());
    DifferenceFrames(animation);
    EXPECT_EQ(PlainFramesOf(animation), expected);
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        const std::vector<int>& opaque = expected[i].opaque;
        // After differencing, each frame's flag must say whether its opaque map holds a 0.
        EXPECT_EQ(GIFFrameAt(animation, i).HasTransparency(), std::find(opaque.begin(), opaque.end(), 0) != opaque.end());
    }
}

TEST(PTOptFrameStepsTest, HandMadeAnimationsMatchAPixelByPixelModel)
{
    for (std::uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        auto animation = RandomAnimation(seed);
        ExpectStepsMatchThePlainModel(*animation);
    }
}

TEST(PTOptFrameStepsTest, CorpusAnimationsMatchAPixelByPixelModel)
{
    const std::filesystem::path corpus(VARIVEZ_CORPUS_DIR);
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
    // Each file's frames go straight into an animation of the file's screen size. The steps
    // therefore meet them as decoded, with no other pass run first.
    for (const char* name : {"giflib/welcome2.gif", "gifsicle/001-transexpand--x.gif", "gifsicle/005-resize--x.gif",
                             "pillow/dispose_bgnd_transparency.gif", "pillow/dispose_prev.gif",
                             "debian-wordpress/loadingAnimation.gif"}) {
        SCOPED_TRACE(name);
        OvGIFFile file;
        file.SetPath((corpus / name).c_str());
        file.Open(OvFile::ModeRead, 1, 0);
        OvAnimation animation;
        animation.SetSize(file.screenWidth, file.screenHeight);
        const std::uint32_t frameCount = file.GetFrameCount();
        file.SeekFrame(0);
        for (std::uint32_t i = 0; i < frameCount; ++i) animation.AppendFrame(std::make_unique<OvGIFFrame>(*file.ReadNextFrame()), false);
        file.Close();
        ExpectStepsMatchThePlainModel(animation);
    }
}

}  // namespace
