// The engine's palette steps on hand-made tables and frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "PTOptPalette.h"
#include "PTOptTestSupport.h"

namespace {

TEST(PTOptSnapTest, EntriesNearBlackOrWhiteSnapAndOthersStay)
{
    // The cases bracket the thresholds. A color becomes black when every channel is at most 11, so
    // (0,11,5) snaps but (12,0,0) and (11,11,12) stay. It becomes white when every channel is at
    // least 253, so (255,254,253) snaps but (252,255,255) stays.
    const struct {
        OvColor in;
        OvColor out;
    } cases[] = {
        {{11, 11, 11}, {0, 0, 0}},       {{0, 11, 5}, {0, 0, 0}},          {{12, 0, 0}, {12, 0, 0}},
        {{11, 11, 12}, {11, 11, 12}},    {{253, 253, 253}, {255, 255, 255}}, {{255, 254, 253}, {255, 255, 255}},
        {{252, 255, 255}, {252, 255, 255}}, {{128, 64, 32}, {128, 64, 32}},
    };
    for (const auto& test : cases) {
        OvColor color = test.in;
        // One pixel in one row with a row stride of three bytes, so the call touches exactly the
        // red, green and blue bytes of color; this relies on OvColor holding those three channels
        // back to back.
        SnapNearBlackAndWhite(&color.red, 1, 1, 3);
        EXPECT_EQ(color, test.out) << int(test.in.red) << "," << int(test.in.green) << "," << int(test.in.blue);
    }
}

TEST(PTOptSnapTest, RowsAreRowStrideApartAndBytesBetweenThemStay)
{
    // Two rows eight bytes apart, each holding two RGB pixels and two padding bytes of 9. Row 0
    // gives (1,1,1) to black and (254,254,254) to white; row 1 gives (2,2,2) to black and leaves
    // (50,50,50). Read as a pixel, the padding 9, 9 and the following 2 would have snapped to
    // black, so its survival shows that only six bytes per row are touched.
    std::vector<std::uint8_t> bytes{1, 1, 1, 254, 254, 254, 9, 9, 2, 2, 2, 50, 50, 50, 9, 9};
    SnapNearBlackAndWhite(bytes.data(), 2, 2, 8);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 9, 9, 0, 0, 0, 50, 50, 50, 9, 9}));
    SnapNearBlackAndWhite(bytes.data(), 2, 0, 8);  // no rows: nothing happens, nothing is read
}

// ChooseBackgroundIndex points the global backgroundIndex at the global table entry nearest the
// given color. It leaves an existing global table at its length.
TEST(PTOptBackgroundIndexTest, NearestGlobalEntryWinsAndTheLowerIndexOnATie)
{
    const struct {
        const char* name;
        OvColorTable table;
        OvColor background;
        std::uint8_t expected;
    } cases[] = {
        {"exact match", TableOf({Gray(1), {5, 5, 0}, {5, 5, 0}}), {5, 5, 0}, 1},
        {"nearest", TableOf({Gray(0), Gray(200), Gray(90)}), Gray(120), 2},
        {"tie goes to the lower index", TableOf({{10, 0, 0}, {0, 10, 0}, Gray(0)}), {5, 5, 0}, 0},
        {"empty table", OvColorTable(), Gray(7), 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto animation = MakeAnimation(1, 1, {FrameSpec{.pixels = {0}}}, &test.table);
        // Preset to an index no case expects, so a call that leaves the field alone cannot pass.
        GIFGlobalInfoOf(*animation).backgroundIndex = 77;
        ChooseBackgroundIndex(*animation, test.background);
        EXPECT_EQ(GIFGlobalInfoOf(*animation).backgroundIndex, test.expected);
        ChooseBackgroundIndex(*animation, test.background);  // idempotent
        EXPECT_EQ(GIFGlobalInfoOf(*animation).backgroundIndex, test.expected);
        EXPECT_EQ(GIFGlobalInfoOf(*animation).colorTable.GetCount(), test.table.GetCount());
    }
}

// With no global table, the call creates one with two entries, both the background color, and
// selects index 0.
TEST(PTOptBackgroundIndexTest, WithoutGlobalTableTwoBackgroundEntriesAreMade)
{
    auto animation = MakeAnimation(1, 1, {FrameSpec{.pixels = {0}}});
    const OvColor background{10, 20, 30};
    ChooseBackgroundIndex(*animation, background);
    const OvGIFGlobalInfo& global = GIFGlobalInfoOf(*animation);
    EXPECT_TRUE(global.hasColorTable);
    EXPECT_EQ(global.colorCount, 2);
    EXPECT_EQ(ColorsOf(global.colorTable), (std::vector<OvColor>{background, background}));
    EXPECT_EQ(global.backgroundIndex, 0);
}

TEST(PTOptMergeDuplicatesTest, DuplicateGlobalColorsMergeAndPixelsFollow)
{
    const OvColor a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    // Entries 2 and 4 repeat entries 0 and 1, so the old indices map 0→0, 1→1, 2→0, 3→2 and 4→1.
    // Frame 0 turns 0,1,2,3,4 into 0,1,0,2,1, and frame 1 turns 4,2 into 1,0.
    const OvColorTable global = TableOf({a, b, a, c, b});
    auto animation = MakeAnimation(6, 1, {FrameSpec{.width = 6, .pixels = {0, 1, 2, 3, 4, 9}, .table = global},
                                          FrameSpec{.width = 2, .pixels = {4, 2}, .table = global}},
                                   &global);
    MergeDuplicateGlobalColors(*animation);
    EXPECT_EQ(ColorsOf(GIFGlobalInfoOf(*animation).colorTable), (std::vector<OvColor>{a, b, c}));
    // Index 9 lies beyond the table; it reads as black before and after and is kept.
    EXPECT_EQ(PixelsOf(GIFFrameAt(*animation, 0).GetImage()), (std::vector<std::uint8_t>{0, 1, 0, 2, 1, 9}));
    EXPECT_EQ(PixelsOf(GIFFrameAt(*animation, 1).GetImage()), (std::vector<std::uint8_t>{1, 0}));
}

// The merge is skipped for a one-entry table, and also for a table of equal twins once
// hasColorTable is cleared. In both cases pixels and table stay as they were.
TEST(PTOptMergeDuplicatesTest, NothingHappensWithoutATableOfTwoEntries)
{
    const OvColorTable one = TableOf({Gray(5)});
    auto small = MakeAnimation(2, 1, {FrameSpec{.width = 2, .pixels = {0, 3}}}, &one);
    MergeDuplicateGlobalColors(*small);
    EXPECT_EQ(PixelsOf(GIFFrameAt(*small, 0).GetImage()), (std::vector<std::uint8_t>{0, 3}));

    const OvColorTable twins = TableOf({Gray(5), Gray(5)});
    auto switchedOff = MakeAnimation(2, 1, {FrameSpec{.width = 2, .pixels = {1, 1}}}, &twins);
    GIFGlobalInfoOf(*switchedOff).hasColorTable = false;
    MergeDuplicateGlobalColors(*switchedOff);
    EXPECT_EQ(PixelsOf(GIFFrameAt(*switchedOff, 0).GetImage()), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(GIFGlobalInfoOf(*switchedOff).colorTable.GetCount(), 2u);
}

// Each pixel's color is looked up in the image's own table, and the pixel is replaced by the
// nearest palette index. Gray(10) is 2 per channel from Gray(12) (index 2) but 10 from Gray(0).
// (200,0,0) goes to (255,0,0), which is index 1.
TEST(PTOptRemapTest, EveryPixelMovesToTheNearestPaletteEntryWithinBudget)
{
    OvIndexedImage image(3, 1, nullptr);
    image.GetColorTable() = TableOf({Gray(10), {200, 0, 0}, {0, 0, 100}});
    {
        const OvPixelLock lock(image);
        lock.Row(0)[0] = 0;
        lock.Row(0)[1] = 1;
        lock.Row(0)[2] = 2;
    }
    // (0,0,100) is as far from (0,0,90) as from (0,0,110): the lower index wins.
    const OvColorTable palette = TableOf({Gray(0), {255, 0, 0}, Gray(12), {0, 0, 90}, {0, 0, 110}});
    const auto remapped = RemapToSelectedEntries(image, palette, 120);
    EXPECT_EQ(PixelsOf(*remapped), (std::vector<std::uint8_t>{2, 1, 3}));
    // The remapped image carries the palette itself as its table, not the entries it actually
    // used.
    EXPECT_EQ(ColorsOf(remapped->GetColorTable()), ColorsOf(palette));
}

// std::set::insert reports false in .second when the channel triple is already present, and this
// stops the scan at the first repeat.
bool HasDuplicates(const OvColorTable& table)
{
    std::set<std::tuple<int, int, int>> seen;
    for (const OvColor& color : ColorsOf(table))
        if (!seen.insert({color.red, color.green, color.blue}).second) return true;
    return false;
}

// Checks the state UnifyPalette must leave. The global table exists, holds at most 128 entries and
// has no repeats. No frame sets its local-table flag. Both each frame's info table and its image's
// table equal the global one.
void ExpectUnified(const OvAnimation& animation)
{
    const OvGIFGlobalInfo& global = GIFGlobalInfoOf(animation);
    EXPECT_TRUE(global.hasColorTable);
    EXPECT_LE(global.colorTable.GetCount(), 128u);
    EXPECT_FALSE(HasDuplicates(global.colorTable));
    for (std::uint32_t i = 0; i < animation.Count(); ++i) {
        const OvGIFFrame& frame = GIFFrameAt(animation, i);
        EXPECT_FALSE(GIFFrameInfoOf(frame).hasColorTable);
        EXPECT_TRUE(GIFFrameInfoOf(frame).colorTable.Equals(global.colorTable));
        EXPECT_TRUE(frame.GetImage().GetColorTable().Equals(global.colorTable));
    }
}

// The two local tables share (200,0,0), so the union has three colors. The checks read pixels
// through the global table to show each pixel keeps the color it had through its local table.
TEST(PTOptUnifyPaletteTest, FramesWithLocalTablesShareOneGlobalTableWithoutDuplicates)
{
    const OvColorTable first = TableOf({{200, 0, 0}, {0, 200, 0}});
    const OvColorTable second = TableOf({{0, 0, 200}, {200, 0, 0}});
    auto animation = MakeAnimation(2, 1, {FrameSpec{.width = 2, .pixels = {0, 1}, .table = first},
                                          FrameSpec{.width = 2, .pixels = {1, 0}, .table = second}});
    UnifyPalette(*animation);
    ExpectUnified(*animation);
    const OvColorTable& global = GIFGlobalInfoOf(*animation).colorTable;
    const auto colorAt = [&](std::uint32_t frame, std::uint32_t pixel) {
        // ColorOrBlack turns an index beyond the table into black instead of failing, so a bad
        // remap shows up as a color mismatch.
        return global.ColorOrBlack(PixelsOf(GIFFrameAt(*animation, frame).GetImage()).at(pixel));
    };
    EXPECT_EQ(colorAt(0, 0), (OvColor{200, 0, 0}));
    EXPECT_EQ(colorAt(0, 1), (OvColor{0, 200, 0}));
    EXPECT_EQ(colorAt(1, 0), (OvColor{200, 0, 0}));
    EXPECT_EQ(colorAt(1, 1), (OvColor{0, 0, 200}));
}

TEST(PTOptUnifyPaletteTest, ManyColorsComeOutAsAtMost128)
{
    // 256 distinct colors, since red alone runs 0 to 255, each used by one pixel. The unified
    // table must still come out at no more than 128 entries.
    OvColorTable table(256);
    std::vector<std::uint8_t> pixels(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
        table.SetColor(i, {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t((i * 37) % 256)});
        pixels[i] = std::uint8_t(i);
    }
    auto animation = MakeAnimation(16, 16, {FrameSpec{.width = 16, .height = 16, .pixels = pixels, .table = table}});
    UnifyPalette(*animation);
    ExpectUnified(*animation);
}

TEST(PTOptUnifyPaletteTest, ColorsOfOneFiveBitCubeBecomeTheirWeightedAverage)
{
    // 96 and 100 agree in their five high bits; three pixels of 96 and one of 100 average to 97.
    const OvColorTable table = TableOf({Gray(96), Gray(100), {0, 200, 0}});
    // Pixels 0–2 use Gray(96), pixel 3 uses Gray(100), and pixel 4 uses the green, which has no
    // neighbor in its cube and so keeps its exact value.
    auto animation = MakeAnimation(5, 1, {FrameSpec{.width = 5, .pixels = {0, 0, 0, 1, 2}, .table = table}});
    UnifyPalette(*animation);
    const OvColorTable& global = GIFGlobalInfoOf(*animation).colorTable;
    const std::vector<std::uint8_t> pixels = PixelsOf(GIFFrameAt(*animation, 0).GetImage());
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(global.ColorOrBlack(pixels[i]), Gray(97)) << i;
    EXPECT_EQ(global.ColorOrBlack(pixels[4]), (OvColor{0, 200, 0}));
}

}  // namespace
