// Cropping and frame differencing on hand-made animations whose frames share one color table, the
// way the full pass leaves them after palette unification.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "OvErrorOf.h"
#include "PTOptFrames.h"
#include "PTOptTestSupport.h"

namespace {

// 0 black, 1 mid gray, 2 exactly 28 levels above 1 on every channel, 3 is 29 above 1 on red only,
// 4 far from everything, 5 within 28 of 2 but not of 1, 6 the transparent index of the tests.
const OvColorTable kShared = TableOf({Gray(0), Gray(100), Gray(128), {129, 100, 100}, {200, 0, 0}, Gray(150), Gray(7)});
constexpr std::uint8_t kT = 6;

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
    std::vector<FrameSpec> frames{Row(std::vector<std::uint8_t>(width * height, 1), width, firstDisposal)};
    frames.insert(frames.end(), later.begin(), later.end());
    return MakeAnimation(width, height, frames);
}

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
    auto animation = MakeAnimation(4, 1, {Row({1, 1, 1, 1}, 4)});
    GIFFrameAt(*animation, 0).SetHasTransparency(true);
    DifferenceFrames(*animation);
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 0)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(GIFFrameAt(*animation, 0).HasTransparency());
}

TEST(PTOptDifferenceFramesTest, AfterDisposalToBackgroundNothingInThatAreaIsCleared)
{
    auto animation = OverGray(4, 1, {Row({1, 1, 1, 1}, 4)}, 2);
    DifferenceFrames(*animation);
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(GIFFrameAt(*animation, 1).HasTransparency());
    EXPECT_EQ(GIFFrameInfoOf(GIFFrameAt(*animation, 0)).disposal, 2u);
}

TEST(PTOptDifferenceFramesTest, DisposalsThatLeaveTheFrameInPlaceBecomeLeaveInPlace)
{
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
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 2)), (std::vector<int>{0, 0, 0, 0}));
}

TEST(PTOptDifferenceFramesTest, FramesAreComparedAtTheirScreenPosition)
{
    // The second frame covers screen columns 2 and 3 of the second row only.
    auto animation = OverGray(4, 2, {});
    FrameSpec part = Row({4, 1, 1, 1}, 4);
    part.left = 0;
    part.top = 1;
    animation->AppendFrame(MakeFrame(part), false);
    DifferenceFrames(*animation);
    EXPECT_EQ(OpaqueMapOf(GIFFrameAt(*animation, 1)), (std::vector<int>{1, 0, 0, 0}));
}

TEST(PTOptDifferenceFramesTest, ScreenTooLargeToModelIsRefusedBeforeAllocating)
{
    auto animation = MakeAnimation(65535, 65535, {Row({1}, 1), Row({1}, 1)});
    EXPECT_EQ(ErrorCodeOf([&] { DifferenceFrames(*animation); }), errOutOfMemory);
}

// A 4 x 3 frame at (2, 1) whose opaque pixels are the middle two of the middle row.
FrameSpec BorderedFrame()
{
    FrameSpec frameSpec = Row({kT, kT, kT, kT, kT, 4, 4, kT, kT, kT, kT, kT}, 4);
    frameSpec.left = 2;
    frameSpec.top = 1;
    return frameSpec;
}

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
        EXPECT_EQ(host.reads, std::vector<std::string>{"ALLOWCROP"});
        EXPECT_EQ(animation->GetWidth(), 10u);
        EXPECT_EQ(animation->GetHeight(), 10u);
    }
}

TEST(PTOptCropFramesTest, AnimationIsCroppedWithoutAskingThePreference)
{
    RecordingHost host;
    host.numbers["ALLOWCROP"] = 0;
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

// A frame restored to background clears its whole area after it: what was drawn there before it
// must stay inside it, while a border with nothing under it can still go.
TEST(PTOptCropFramesTest, FrameRestoredToBackgroundKeepsTheAreaWhereSomethingIsDrawnUnderIt)
{
    const auto at = [](FrameSpec frameSpec, std::uint16_t left) {
        frameSpec.left = left;
        return frameSpec;
    };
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
        EXPECT_EQ(PlacementOf(GIFFrameAt(*animation, animation->Count() - 1)), test.expected);
    }
}

}  // namespace
