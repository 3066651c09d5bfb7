// Putting images onto palettes: the entry selector, index maps, the inverse color map, the greedy
// post-dither pass and the remap task with its lookup tree and error diffusion.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "OvCode/OvMakeInvColorMap.h"
#include "OvCode/OvPixelPairScan.h"
#include "OvCode/OvPostDither.h"
#include "OvCode/OvQuantRemap.h"
#include "OvCode/OvQuantSelector.h"
#include "OvCode/OvRemapIndexedImage.h"
#include "OvQuantTestSupport.h"

namespace {

// With 120 colors asked of a 100-entry palette, every one of the 256 flags is set to 1, slots past
// the palette's end included, and the call returns the buffer it was given.
TEST(SelectPaletteEntries, SmallPaletteSelectsEverything)
{
    const OvColorTable palette(100);
    std::array<std::uint8_t, 256> selected{};
    const auto image = MakeIndexed(1, 1, {{1, 2, 3}}, {0});
    EXPECT_EQ(SelectPaletteEntries(selected.data(), *image, palette, 120), selected.data());
    EXPECT_EQ(std::count(selected.begin(), selected.end(), 1), 256);
}

TEST(SelectPaletteEntries, TiesGoLowAndNoEntryIsChosenTwice)
{
    // The quantizer gives (100, 100, 100) and 31 black entries for 32 colors. (100, 100, 100) lies
    // as far from entry 0 as from entry 1; each black claims the next unclaimed black entry.
    std::vector<OvColor> colors = {{90, 100, 100}, {110, 100, 100}};
    // Padding to 40 entries leaves 38 black entries, at indices 2 to 39, so only 31 of them can be
    // claimed.
    colors.resize(40, OvColor{0, 0, 0});
    const OvColorTable palette = MakeTable(colors);
    const auto image = MakeIndexed(2, 1, {{100, 100, 100}}, {0, 0});
    std::array<std::uint8_t, 256> selected;
    // Filling with 7 first shows that all 256 slots get written: entry 0 and entries 2 to 32 (32
    // entries, the requested count) become 1, and everything else becomes 0, entry 1 included,
    // since it loses the tie.
    selected.fill(7);
    SelectPaletteEntries(selected.data(), *image, palette, 32);
    for (std::uint32_t i = 0; i < selected.size(); ++i)
        EXPECT_EQ(selected[i], (i == 0 || (i >= 2 && i <= 32)) ? 1 : 0) << i;
}

TEST(BuildIndexMap, MapsToTheNearestAllowedEntry)
{
    const OvColorTable from = MakeTable({{10, 10, 10}, {200, 0, 0}});
    const OvColorTable to = MakeTable({{10, 10, 10}, {20, 20, 20}, {0, 0, 0}, {190, 0, 0}});
    std::array<std::uint8_t, 2> map{};
    // A null allow list lets every entry compete: (10, 10, 10) matches entry 0 exactly, and (200,
    // 0, 0) is at squared distance 100 from (190, 0, 0), entry 3.
    BuildIndexMap(from, to, nullptr, map.data());
    EXPECT_EQ(map, (std::array<std::uint8_t, 2>{0, 3}));

    // Without the exact match, (20, 20, 20) and (0, 0, 0) tie at 300: the lower index wins.
    std::array<std::uint8_t, 256> allowed{};
    // Only entries 1 and 2 may be chosen; (200, 0, 0) is at 33,200 from (20, 20, 20) and at 40,000
    // from black, so both sources go to 1.
    allowed[1] = allowed[2] = 1;
    BuildIndexMap(from, to, allowed.data(), map.data());
    EXPECT_EQ(map, (std::array<std::uint8_t, 2>{1, 1}));

    // With no entry allowed, every map slot is still overwritten (the 9s show it) and falls to
    // index 0.
    allowed.fill(0);
    map.fill(9);
    BuildIndexMap(from, to, allowed.data(), map.data());
    EXPECT_EQ(map, (std::array<std::uint8_t, 2>{0, 0}));
}

TEST(RemapIndexedImage, PaletteHoldingEverySourceColorKeepsTheColors)
{
    const auto image = MakeIndexed(3, 2, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 1, 2, 2, 1, 0});
    const OvColorTable palette = MakeTable({{1, 1, 1}, {70, 80, 90}, {10, 20, 30}, {40, 50, 60}});
    const auto remapped = RemapIndexedImage(*image, palette, nullptr);
    EXPECT_TRUE(remapped->GetColorTable().Equals(palette));
    // Each pixel is renumbered to where its color sits in the new palette: old 0 becomes 2, old 1
    // becomes 3 and old 2 becomes 1. The image takes the palette as its table, so the colors it
    // shows stay the same.
    EXPECT_EQ(StoreBytes(*remapped), (std::vector<std::uint8_t>{2, 3, 1, 1, 3, 2}));
    EXPECT_EQ(AsRGB(*remapped), AsRGB(*image));
}

TEST(RemapIndexedImage, IndicesBeyondTheOldTableGoToTheEntryNearestBlack)
{
    const auto image = MakeIndexed(2, 1, {{200, 200, 200}}, {0, 5});
    const OvColorTable palette = MakeTable({{200, 200, 200}, {20, 0, 0}});
    // Index 5 has no entry in the one-color table and reads as black, whose nearest new entry is
    // (20, 0, 0) at index 1.
    EXPECT_EQ(StoreBytes(*RemapIndexedImage(*image, palette, nullptr)), (std::vector<std::uint8_t>{0, 1}));
}

TEST(MakeInverseColorMap, ExpandsFiveBitsAndFindsTheNearestEntry)
{
    // The cell index packs red in bits 10 to 14, green in bits 5 to 9 and blue in bits 0 to 4, as
    // the third case builds it, and each 5-bit field expands to an 8-bit channel.
    EXPECT_EQ(InverseMapColor(1), (OvColor{0, 0, 9}));
    EXPECT_EQ(InverseMapColor(32767), (OvColor{255, 255, 255}));
    EXPECT_EQ(InverseMapColor((17u << 10) | (9u << 5) | 12u), (OvColor{140, 74, 100}));

    // The 0xEE fill would survive in any cell left unwritten; a maximum of 3 proves that every
    // cell of the map got a real entry.
    std::vector<std::uint8_t> map(kInverseColorMapSize, 0xEE);
    MakeInverseColorMap(MakeTable({{0, 0, 0}, {0, 0, 9}, {0, 0, 18}, {255, 255, 255}}), map.data());
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], 2);
    EXPECT_EQ(map[32767], 3);
    EXPECT_EQ(*std::max_element(map.begin(), map.end()), 3);
}

TEST(MakeInverseColorMap, EmptyPaletteIsRefused)
{
    std::vector<std::uint8_t> map(kInverseColorMapSize);
    // An empty table is refused before anything is written to the map.
    ExpectError(errBadArgument, [&] { MakeInverseColorMap(OvColorTable(), map.data()); });
}

TEST(PixelPairTests, ColorsFarApartAboveOneHundredTwentyEight)
{
    // A difference of 128 in all three channels is not far apart, while 129 in one channel is; the
    // third case shows the order of the two colors does not matter.
    EXPECT_FALSE(ColorsFarApart({0, 0, 0}, {128, 128, 128}));
    EXPECT_TRUE(ColorsFarApart({0, 0, 0}, {129, 0, 0}));
    EXPECT_TRUE(ColorsFarApart({0, 200, 0}, {0, 0, 0}));
}

TEST(PixelPairTests, EdgeStrengthIsTheLargestChannelSobelSum)
{
    // Red: east column 10, west 0: horizontal (10 + 20 + 10) = 40. Blue: north row 30, south 0:
    // vertical (30 + 60 + 30) = 120, horizontal 0. Strength = max(40, 120) = 120.
    std::array<OvColor, 256> colors{};
    colors[1] = {10, 0, 0};
    colors[2] = {0, 0, 30};
    colors[3] = {10, 0, 30};
    const std::uint8_t pixels[] = {2, 2, 3,
                                   0, 0, 1,
                                   0, 0, 1};
    // The pointer is to the centre pixel, with a row step of 3, so the 3 x 3 neighbourhood is the
    // whole array.
    EXPECT_EQ(EdgeStrength(pixels + 4, 3, colors.data()), 120);
    // Red of 200 in the east column gives a horizontal sum of 200 + 400 + 200 = 800, and the
    // strength comes back capped at 255.
    colors[1] = {200, 0, 0};
    colors[3] = {200, 0, 30};
    EXPECT_EQ(EdgeStrength(pixels + 4, 3, colors.data()), 255);
}

// Smooth grays around index 5 (the background), 7 and 9.
const std::vector<OvColor> kSmoothColors = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                            {100, 100, 100}, {0, 0, 0}, {105, 100, 100}, {0, 0, 0}, {110, 100, 100}};

// Fills width by height pixels with the background index 5 and copies middle over row 1 onward, so
// height must be at least 2 whenever middle is not empty.
std::vector<std::uint8_t> Rows(std::uint32_t width, const std::vector<std::uint8_t>& middle, std::uint32_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height, 5);
    std::copy(middle.begin(), middle.end(), pixels.begin() + width);
    return pixels;
}

TEST(PostDither, SwapsCandidatesAndLaterTestsSeeTheSwap)
{
    // x = 1: 7 9 7 after 5 swaps to 9 7 7; x = 3 would have been a candidate, but its left
    // neighbour is now 7.
    auto image = MakeIndexed(8, 3, kSmoothColors, Rows(8, {5, 7, 9, 7, 9, 7, 5, 5}, 3));
    PostDither(*image);
    // Rows 0 and 2 stay all background; only the middle row is rearranged.
    EXPECT_EQ(StoreBytes(*image), Rows(8, {5, 9, 7, 7, 9, 7, 5, 5}, 3));
}

TEST(PostDither, LeavesSmallImagesAndTransparentPairsAlone)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> middle;
    };
    // The 4 x 3 case holds the same 5 7 9 7 run that swaps in the 8-wide test, yet it comes back
    // unchanged, like the uniform two-row and one-row cases.
    for (const Case& c : {Case{4, 3, {5, 7, 9, 7}}, Case{6, 2, {5, 5, 5, 5, 5, 5}}, Case{6, 1, {}}}) {
        const std::vector<std::uint8_t> pixels =
            c.height > 1 ? Rows(c.width, c.middle, c.height) : std::vector<std::uint8_t>(c.width, 7);
        auto image = MakeIndexed(c.width, c.height, kSmoothColors, pixels);
        PostDither(*image);
        EXPECT_EQ(StoreBytes(*image), pixels) << c.width << "x" << c.height;
    }
    const std::vector<std::uint8_t> pixels = Rows(6, {5, 7, 9, 7, 5, 5}, 3);
    for (std::uint8_t transparent : {7, 9}) {
        auto image = MakeIndexed(6, 3, kSmoothColors, pixels);
        PostDitherKeeping(*image, transparent);
        EXPECT_EQ(StoreBytes(*image), pixels);
    }
    auto image = MakeIndexed(6, 3, kSmoothColors, pixels);
    // Keeping the background index 5 still lets the 7 and 9 at x = 1 and 2 trade places, while
    // keeping 7 or 9 (above) stops that swap.
    PostDitherKeeping(*image, 5);
    EXPECT_EQ(StoreBytes(*image), Rows(6, {5, 9, 7, 7, 5, 5}, 3));
}

TEST(PostDither, EdgesAndFarColorsAreNotSwapped)
{
    std::vector<OvColor> colors = kSmoothColors;
    colors[9] = {240, 100, 100};   // 135 above 7's red: far apart
    const std::vector<std::uint8_t> pixels = Rows(6, {5, 7, 9, 7, 5, 5}, 3);
    // The same row layout swaps 7 and 9 in the previous test; only the far red value of entry 9
    // differs here.
    auto far = MakeIndexed(6, 3, colors, pixels);
    PostDither(*far);
    EXPECT_EQ(StoreBytes(*far), pixels);

    std::vector<std::uint8_t> edged = pixels;
    std::fill_n(edged.begin(), 6, 0);   // a black row above: a strong vertical gradient
    auto edge = MakeIndexed(6, 3, kSmoothColors, edged);
    PostDither(*edge);
    EXPECT_EQ(StoreBytes(*edge), edged);
}

// Records what a task reports to its receiver: the number of begins and ends, the status text, the
// total steps and the last step seen.
class RecordingReceiver : public OvProgressReceiver {
public:
    void BeginProgress(const OvProgressTask& task) override
    {
        ++begins;
        text = task.GetStatusText();
        total = task.GetTotalSteps();
    }
    // A nonzero answer asks the task to cancel, and the canceller test shows that it then fails
    // with errCancelled.
    int StepProgress(const OvProgressTask& task) override
    {
        lastStep = task.GetCurrentStep();
        return lastStep == cancelAt ? 1 : 0;
    }
    void EndProgress(const OvProgressTask&) override { ++ends; }

    // The step at which to cancel; the first run below reaches step 3 with the default 0 and never
    // cancels.
    std::uint32_t cancelAt = 0;
    std::uint32_t begins = 0, ends = 0, total = 0, lastStep = 0;
    std::string text;
};

TEST(OvQuantRemap, LookupTreeAnswersFromTheDeepestSharedCube)
{
    // (120, 0, 0) has red bit 7 clear, and only black lies in that half of the cube.
    OvQuantRemap remap;
    remap.SetPalette(MakeTable({{0, 0, 0}, {130, 0, 0}}));
    // With dithering off, the lookup tree alone picks each entry.
    remap.SetDither(false);
    const auto source = MakeRGB(2, 1, {{120, 0, 0}, {250, 10, 0}});
    remap.SetSource(source.get());
    const auto result = remap.Remap(nullptr);
    EXPECT_EQ(StoreBytes(*result), (std::vector<std::uint8_t>{0, 1}));
    // With no target given, Remap builds a new indexed image whose table holds the two palette
    // entries.
    EXPECT_EQ(result->GetColorTable().GetCount(), 2u);
}

TEST(OvQuantRemap, SerpentineDiffusionWorkedByHand)
{
    // Row 0 maps to black; its error (100 per channel, 7/3/5/1 eighteenths) reaches row 1, which runs
    // right to left: x = 0 collects 16 + 38 = 54 on an odd cell and becomes (154, 127, 154): the root
    // cube holds both entries and white is nearer.
    OvQuantRemap remap;
    remap.SetPalette(MakeTable({{0, 0, 0}, {255, 255, 255}}));
    const auto source = MakeRGB(3, 2, std::vector<OvColor>(6, OvColor{100, 100, 100}));
    // Dithering is left at its default; a 1 in the output shows the default diffuses error, since
    // without diffusion every (100, 100, 100) pixel would sit nearer black.
    remap.SetSource(source.get());
    EXPECT_EQ(StoreBytes(*remap.Remap(nullptr)), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0}));
}

TEST(OvQuantRemap, PropertiesOnRandomImages)
{
    // A fixed seed keeps the random picture, and so the run, the same every time.
    std::mt19937 random(7);
    std::vector<OvColor> pixels(40 * 30);
    for (OvColor& c : pixels)
        c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    const auto source = MakeRGB(40, 30, pixels);
    const OvColorTable small = MakeTable({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {250, 250, 250}, {90, 160, 30}});
    for (bool dither : {false, true}) {
        OvQuantRemap remap;
        remap.SetPalette(small);
        remap.SetDither(dither);
        remap.SetSource(source.get());
        // With or without dithering, no index may point past the five palette entries.
        for (std::uint8_t index : StoreBytes(*remap.Remap(nullptr))) EXPECT_LT(index, small.GetCount());
    }
    // A palette holding every source color (here the first 256 pixels) reproduces them exactly.
    const auto exact = MakeRGB(16, 16, {pixels.begin(), pixels.begin() + 256});
    OvQuantRemap remap;
    remap.SetPalette(MakeTable({pixels.begin(), pixels.begin() + 256}));
    remap.SetDither(false);
    remap.SetSource(exact.get());
    EXPECT_EQ(AsRGB(*remap.Remap(nullptr)), AsRGB(*exact));
}

TEST(OvQuantRemap, AllowedEntriesAndTargetImage)
{
    OvQuantRemap remap;
    const OvColorTable palette = MakeTable({{0, 0, 0}, {100, 100, 100}, {200, 200, 200}});
    remap.SetPalette(palette);
    std::array<std::uint8_t, 256> allowed{};
    allowed[0] = allowed[2] = 1;
    remap.SetAllowedEntries(allowed.data());
    remap.SetDither(false);
    const auto source = MakeRGB(2, 1, {{100, 100, 100}, {190, 190, 190}});
    remap.SetSource(source.get());
    // A target of the source's size is filled and returned, with the palette set as its table.
    auto target = remap.Remap(std::make_unique<OvIndexedImage>(2, 1));
    EXPECT_TRUE(target->GetColorTable().Equals(palette));
    // (100, 100, 100) matches the disallowed entry 1 exactly; the allowed entries 0 and 2 are both
    // at squared distance 30,000, and the lower index wins.
    EXPECT_EQ(StoreBytes(*target), (std::vector<std::uint8_t>{0, 2}));

    // A target whose size differs from the source's (3 x 1 against 2 x 1) is refused with
    // errBadArgument.
    ExpectError(errBadArgument, [&] { remap.Remap(std::make_unique<OvIndexedImage>(3, 1)); });
    allowed.fill(0);
    remap.SetAllowedEntries(allowed.data());
    // An allow list with no entry set leaves nothing to map to and fails with errBadValue.
    ExpectError(errBadValue, [&] { remap.Remap(nullptr); });
}

TEST(OvQuantRemap, MissingSourceOrPaletteIsRefused)
{
    OvQuantRemap remap;
    // With neither a source nor a palette, the missing source is reported first, as
    // errBadArgument; once a source is set, the missing palette gives errBadValue.
    ExpectError(errBadArgument, [&] { remap.Remap(nullptr); });
    const auto source = MakeRGB(1, 1, {{1, 2, 3}});
    remap.SetSource(source.get());
    ExpectError(errBadValue, [&] { remap.Remap(nullptr); });
}

TEST(OvQuantRemap, ReportsProgressAndCancels)
{
    const auto source = MakeRGB(2, 3, std::vector<OvColor>(6, OvColor{9, 9, 9}));
    OvQuantRemap remap;
    OvQuantRemap later;
    // Each newly built task gets a number one higher than the task built before it.
    EXPECT_EQ(later.GetTaskNumber(), remap.GetTaskNumber() + 1);
    remap.SetPalette(MakeTable({{0, 0, 0}}));
    remap.SetSource(source.get());
    RecordingReceiver receiver;
    remap.SetReceiver(&receiver);
    remap.Remap(nullptr);
    EXPECT_EQ(receiver.text, "Remapping...");
    // The total equals the source height of 3, so progress moves one step per row.
    EXPECT_EQ(receiver.total, 3u);
    EXPECT_EQ(receiver.lastStep, 3u);
    EXPECT_EQ(receiver.ends, 1u);

    RecordingReceiver canceller;
    canceller.cancelAt = 2;
    remap.SetReceiver(&canceller);
    // Cancelling at step 2 ends the remap with errCancelled, after one begin and no EndProgress
    // call.
    ExpectError(errCancelled, [&] { remap.Remap(nullptr); });
    EXPECT_EQ(canceller.begins, 1u);
    EXPECT_EQ(canceller.lastStep, 2u);
    EXPECT_EQ(canceller.ends, 0u);
    // Even after the cancel, the source's pixels are no longer locked.
    EXPECT_FALSE(source->ArePixelsLocked());
}

}  // namespace
