// The octree quantizer: insertion and averaging, pruning, merging, black and white protection and
// the small-palette picks, each checked against values worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "OvCode/OvQuantOctree.h"
#include "OvQuantTestSupport.h"

namespace {

const OvColor kBlack{0, 0, 0};

std::vector<OvColor> BlackPadded(std::vector<OvColor> colors, std::size_t count)
{
    colors.resize(count, kBlack);
    return colors;
}

// One pixel per color.
std::unique_ptr<OvIndexedImage> OnePixelEach(const std::vector<OvColor>& colors)
{
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < colors.size(); ++i) pixels.push_back(static_cast<std::uint8_t>(i));
    return MakeIndexed(static_cast<std::uint32_t>(colors.size()), 1, colors, pixels);
}

std::vector<OvColor> PaletteOf(const OvImage& image, std::uint32_t colors)
{
    OvQuantOctree quantizer;
    quantizer.AddImage(image);
    return TableColors(*quantizer.BuildPalette(colors));
}

TEST(OvQuantOctree, ReduceTargetsFollowTheInterpolatedTable)
{
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {32, 80}, {48, 105}, {63, 128}, {64, 130}, {96, 193}, {128, 256}, {200, 256}, {256, 256}};
    for (const auto& [mergeTarget, reduceTarget] : cases)
        EXPECT_EQ(OvQuantOctree::ReduceTargetFor(mergeTarget), reduceTarget) << mergeTarget;
}

TEST(OvQuantOctree, FewColorsComeOutInInsertionOrderFollowedByBlack)
{
    const std::vector<OvColor> colors = {{100, 20, 30}, {30, 140, 60}, {200, 100, 10}, {10, 90, 210}, {150, 150, 150}};
    EXPECT_EQ(PaletteOf(*OnePixelEach(colors), 128), BlackPadded(colors, 128));
}

TEST(OvQuantOctree, SingleMidToneRGBImageGivesThatColorOnceAndBlack)
{
    const auto image = MakeRGB(3, 2, std::vector<OvColor>(6, OvColor{120, 130, 140}));
    EXPECT_EQ(PaletteOf(*image, 256), BlackPadded({{120, 130, 140}}, 256));
}

TEST(OvQuantOctree, NearWhiteAndNearBlackSnapToPureColors)
{
    const std::vector<OvColor> colors = {{100, 100, 100}, {230, 240, 250}, {225, 225, 225}, {0, 0, 0}};
    // The lightest near-white entry becomes white; the darkest near-black is the black already there.
    EXPECT_EQ(PaletteOf(*OnePixelEach(colors), 128),
              BlackPadded({{100, 100, 100}, {255, 255, 255}, {225, 225, 225}}, 128));
}

TEST(OvQuantOctree, WeightedColorsOfOneCubeAverageWithRounding)
{
    // Three pixels of (100, 100, 100) and one of (103, 102, 101) share a level-5 cube:
    // (300 + 103 + 2) / 4 = 101, (300 + 102 + 2) / 4 = 101, (300 + 101 + 2) / 4 = 100.
    const auto image = MakeIndexed(4, 1, {{100, 100, 100}, {103, 102, 101}}, {0, 0, 1, 0});
    EXPECT_EQ(PaletteOf(*image, 256), BlackPadded({{101, 101, 100}}, 256));
}

TEST(OvQuantOctree, HeavyLeafStopsMovingForSinglePixelsButNotForWeights)
{
    constexpr std::uint32_t kHeavy = 984000;   // above 983,040
    OvQuantOctree quantizer;
    quantizer.AddImage(*MakeIndexed(1000, kHeavy / 1000, {{96, 96, 96}}, std::vector<std::uint8_t>(kHeavy, 0)));
    quantizer.AddImage(*MakeRGB(1, 1, {{103, 103, 103}}));
    // Weights 960 and 100 after the shift: (96 * 960 + 103 * 100 + 530) / 1060 = 97.
    quantizer.AddImage(*MakeIndexed(1024, 100, {{103, 103, 103}}, std::vector<std::uint8_t>(102400, 0)));
    quantizer.AddImage(*MakeRGB(1, 1, {{103, 103, 103}}));
    EXPECT_EQ(TableColors(*quantizer.BuildPalette(256)), BlackPadded({{97, 97, 97}}, 256));
}

TEST(OvQuantOctree, HeavyLeafIgnoresASinglePixel)
{
    constexpr std::uint32_t kHeavy = 984000;
    OvQuantOctree quantizer;
    quantizer.AddImage(*MakeIndexed(1000, kHeavy / 1000, {{96, 96, 96}}, std::vector<std::uint8_t>(kHeavy, 0)));
    quantizer.AddImage(*MakeRGB(1, 1, {{103, 103, 103}}));
    EXPECT_EQ(TableColors(*quantizer.BuildPalette(256)), BlackPadded({{96, 96, 96}}, 256));
}

TEST(OvQuantOctree, PruningMovesTheThresholdAndMergesIntoParents)
{
    // 257 leaves for 256 entries. Pass 1 (threshold 2): X (weight 1) moves up into its parent P,
    // which takes X's place; Y (weight 3) is the smallest count kept, so the threshold becomes 5.
    // Pass 2: P has a child and is skipped; Y merges into P: (96 + 104 * 3 + 2) / 4 = 102.
    OvQuantOctree quantizer;
    quantizer.AddImage(*MakeIndexed(4, 1, {{96, 96, 96}, {104, 104, 104}}, {0, 1, 1, 1}));
    std::vector<OvColor> others;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < 255; ++i) {
        others.push_back({static_cast<std::uint8_t>(48 + 8 * (i % 16)), static_cast<std::uint8_t>(48 + 8 * (i / 16)), 200});
        pixels.insert(pixels.end(), 100, static_cast<std::uint8_t>(i));
    }
    quantizer.AddImage(*MakeIndexed(100, 255, others, pixels));
    EXPECT_EQ(quantizer.GetLeafCount(), 257u);

    std::vector<OvColor> expected = {{102, 102, 102}};
    expected.insert(expected.end(), others.begin(), others.end());
    EXPECT_EQ(TableColors(*quantizer.BuildPalette(256)), expected);
    EXPECT_EQ(quantizer.GetLeafCount(), 256u);
}

TEST(OvQuantOctree, CloseColorsMergeIntoTheirWeightedAverage)
{
    // Asked for 32 colors out of 80 entries: the two neighbours merge into (103 + 104 + 1) / 2 = 104,
    // the black padding merges into two black entries (one of them protected).
    const std::vector<OvColor> colors = {{103, 100, 100}, {104, 100, 100}};
    EXPECT_EQ(PaletteOf(*OnePixelEach(colors), 32), BlackPadded({{104, 100, 100}}, 32));
}

const std::vector<OvColor> kCornerColors = {
    {200, 60, 200},   // magenta
    {60, 200, 200},   // cyan
    {60, 60, 200},    // blue
    {200, 200, 200},  // light
    {200, 200, 60},   // yellow
    {200, 60, 60},    // red
    {60, 200, 60},    // green
    {50, 50, 50},     // dark, but the black padding is darker
};

TEST(OvQuantOctree, SmallPalettePicksCornersInTheirOrder)
{
    const auto image = OnePixelEach(kCornerColors);
    EXPECT_EQ(PaletteOf(*image, 8), (std::vector<OvColor>{{0, 0, 0}, {200, 200, 200}, {60, 200, 60}, {200, 60, 60},
                                                           {60, 60, 200}, {200, 200, 60}, {60, 200, 200},
                                                           {200, 60, 200}}));
    EXPECT_EQ(PaletteOf(*image, 1), (std::vector<OvColor>{{0, 0, 0}}));
    EXPECT_EQ(PaletteOf(*image, 2), (std::vector<OvColor>{{0, 0, 0}, {200, 200, 200}}));
}

TEST(OvQuantOctree, SmallPaletteSecondAndThirdSeries)
{
    // 32 merged entries: the eight colors, then black entries. Series one takes black (dark) and the
    // seven colors; every later pick among 24 black entries takes the first unmarked one.
    const auto image = OnePixelEach(kCornerColors);
    const std::vector<OvColor> seriesOne = {{0, 0, 0}, {200, 200, 200}, {60, 200, 60}, {200, 60, 60},
                                            {60, 60, 200}, {200, 200, 60}, {60, 200, 200}, {200, 60, 200}};
    // Nine colors: series one and the entry marked 10, series three's light pick. Series two's light
    // pick already took (50, 50, 50), so only black entries are left for it.
    std::vector<OvColor> nine = seriesOne;
    nine.push_back({0, 0, 0});
    EXPECT_EQ(PaletteOf(*image, 9), nine);
    for (std::uint32_t colors : {9u, 12u, 16u, 17u, 23u, 24u, 31u})
        EXPECT_EQ(PaletteOf(*image, colors).size(), colors);
}

TEST(OvQuantOctree, EmptyAndUnknownImagesAddNothing)
{
    OvQuantOctree quantizer;
    quantizer.AddImage(OvIndexedImage(0, 0));
    quantizer.AddImage(OvRGBImage(0, 3));
    EXPECT_EQ(quantizer.GetLeafCount(), 0u);
    EXPECT_EQ(TableColors(*quantizer.BuildPalette(40)), BlackPadded({}, 40));
}

TEST(OvQuantOctree, IndicesBeyondTheTableCountAsBlack)
{
    // Index 3 lies beyond the two-entry table and shows black, so black gets a leaf of weight 2.
    const auto image = MakeIndexed(4, 1, {{100, 0, 0}, {0, 100, 0}}, {3, 0, 3, 1});
    OvQuantOctree quantizer;
    quantizer.AddImage(*image);
    EXPECT_EQ(quantizer.GetLeafCount(), 3u);
    EXPECT_EQ(TableColors(*quantizer.BuildPalette(256)), BlackPadded({{100, 0, 0}, {0, 100, 0}}, 256));
}

}  // namespace
