// Quality figures: an optimized GIF against its original, both composited as browsers show them.
#include <gtest/gtest.h>

#include <cmath>

#include "GifTestFiles.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFQuality.h"
#include "OvCode/OvGIFScreen.h"

namespace {

using gif_test::Bytes;
using gif_test::GifBuilder;

// A 2x2 screen showing indices 0, 1, 2, 3 of the global table (entry i is (i, 2i, 3i)).
Bytes Original() { return GifBuilder().Header(2, 2, 4).Image2x2().Trailer().bytes; }

// The same indices through a local table twice as bright: entry i is (2i, 4i, 6i), so pixel i is off
// by (i, 2i, 3i), a squared error of 14 i^2.
GifBuilder Brighter(GifBuilder gif) { return gif.Descriptor(0, 0, 2, 2, 0x81).Table(4, 2).Pixels0123(); }

OvGIFQuality Compare(const Bytes& original, const Bytes& optimized)
{
    const gif_test::TempFile originalFile(original);
    const gif_test::TempFile optimizedFile(optimized);
    OvGIFScreen originalScreen(originalFile.Path());
    OvGIFScreen optimizedScreen(optimizedFile.Path());
    return CompareGIFScreens(originalScreen, optimizedScreen);
}

TEST(OvGIFQualityTest, IdenticalScreensHaveNoWorstFrame)
{
    const OvGIFQuality quality = Compare(Original(), Original());
    EXPECT_TRUE(quality.comparable);
    EXPECT_TRUE(std::isinf(quality.worstPSNR));
    EXPECT_EQ(quality.visibilityChanges, 0u);
}

TEST(OvGIFQualityTest, PSNROverThePixelsVisibleInBoth)
{
    // Every pixel visible: 14 * (0 + 1 + 4 + 9) = 196 over 12 samples.
    const OvGIFQuality all = Compare(Original(), Brighter(GifBuilder().Header(2, 2, 0)).Trailer().bytes);
    EXPECT_NEAR(all.worstPSNR, 10 * std::log10(255.0 * 255.0 * 12 / 196), 1e-9);
    EXPECT_EQ(all.visibilityChanges, 0u);
    // Index 3 transparent in the optimized file: that pixel changed visibility and is left out,
    // 14 * (0 + 1 + 4) = 70 over 9 samples.
    const OvGIFQuality hidden = Compare(Original(), Brighter(GifBuilder().Header(2, 2, 0).Control(0x01, 0, 3)).Trailer().bytes);
    EXPECT_NEAR(hidden.worstPSNR, 10 * std::log10(255.0 * 255.0 * 9 / 70), 1e-9);
    EXPECT_EQ(hidden.visibilityChanges, 1u);
}

TEST(OvGIFQualityTest, WorstFrameIsTheOneFurthestOff)
{
    // Frame 2 of the optimized file is off; frame 1 of both is the same.
    const Bytes original = GifBuilder().Header(2, 2, 4).Image2x2().Image2x2().Trailer().bytes;
    const Bytes optimized = Brighter(GifBuilder().Header(2, 2, 4).Image2x2()).Trailer().bytes;
    const OvGIFQuality quality = Compare(original, optimized);
    EXPECT_EQ(quality.worstFrame, 1u);
    EXPECT_NEAR(quality.worstPSNR, 10 * std::log10(255.0 * 255.0 * 12 / 196), 1e-9);
}

TEST(OvGIFQualityTest, DifferentScreenSizeOrFrameCountIsNotComparable)
{
    EXPECT_FALSE(Compare(Original(), GifBuilder().Header(2, 3, 4).Image2x2().Trailer().bytes).comparable);
    EXPECT_FALSE(Compare(Original(), GifBuilder().Header(2, 2, 4).Image2x2().Image2x2().Trailer().bytes).comparable);
}

TEST(OvGIFQualityTest, AnAbandonedMeasurementStopsBeforeTheNextFrame)
{
    // Asked before each of the two frames and once more at the end; the second answer stops it.
    const gif_test::TempFile file(GifBuilder().Header(2, 2, 4).Image2x2().Image2x2().Trailer().bytes);
    OvGIFScreen original(file.Path());
    OvGIFScreen optimized(file.Path());
    int asked = 0;
    try {
        CompareGIFScreens(original, optimized, [&asked] { return ++asked == 2; });
        ADD_FAILURE() << "no errCancelled";
    } catch (const OvErrorCode& error) {
        EXPECT_EQ(error.GetCode(), errCancelled);
    }
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(original.FrameIndex(), 0u) << "the second frame was not drawn";
}

} // namespace
