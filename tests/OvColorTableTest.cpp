// The palette: construction, resizing, nearest-color search, compaction and the out-of-table policy.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "OvCode/OvColorTable.h"
#include "OvImageTestSupport.h"

namespace {

// Colors shared by the tests; kBlack matches what the entries of a newly sized table hold.
constexpr OvColor kRed{255, 0, 0};
constexpr OvColor kGreen{0, 255, 0};
constexpr OvColor kBlue{0, 0, 255};
constexpr OvColor kBlack{0, 0, 0};

// Builds a table holding the given colors in order from index 0; an empty list gives a table of
// count 0.
OvColorTable TableOf(std::initializer_list<OvColor> colors)
{
    OvColorTable table(static_cast<std::uint32_t>(colors.size()));
    std::uint32_t index = 0;
    for (const OvColor& color : colors) table.SetColor(index++, color);
    return table;
}

std::vector<OvColor> ColorsOf(const OvColorTable& table)
{
    // With count 0 the range is empty, so a null entries pointer is never read.
    return {table.GetEntries(), table.GetEntries() + table.GetCount()};
}

TEST(OvColorTable, ConstructionGivesBlackEntriesOrNone)
{
    const OvColorTable empty;
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_EQ(empty.GetEntries(), nullptr);

    // The sized constructor fills each of its entries with black.
    const OvColorTable three(3);
    EXPECT_EQ(ColorsOf(three), std::vector<OvColor>(3, kBlack));
}

TEST(OvColorTable, EntriesAreStoredAsGifColorTableBytes)
{
    const OvColorTable table = TableOf({{1, 2, 3}, {4, 5, 6}});
    // Read as raw bytes, each color takes three bytes in red, green, blue order with no padding,
    // so two colors make six bytes.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.GetEntries());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(OvColorTable, SetCountKeepsLeadingEntries)
{
    OvColorTable table = TableOf({kRed, kGreen, kBlue});
    // Growing keeps the existing entries, so index 2 is still blue.
    table.SetCount(5);
    ASSERT_EQ(table.GetCount(), 5u);
    OvColor color;
    table.GetColor(2, color);
    EXPECT_EQ(color, kBlue);

    // Shrinking drops entries from the end.
    table.SetCount(2);
    EXPECT_EQ(ColorsOf(table), (std::vector<OvColor>{kRed, kGreen}));

    // A count of 0 frees the storage, the same state as a default-constructed table.
    table.SetCount(0);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.GetEntries(), nullptr);
}

TEST(OvColorTable, CopyAssignAndClear)
{
    const OvColorTable source = TableOf({kRed, kBlue});
    OvColorTable copy(source);
    EXPECT_TRUE(copy.Equals(source));

    OvColorTable assigned = TableOf({kGreen});
    assigned.Assign(source);
    EXPECT_EQ(ColorsOf(assigned), ColorsOf(source));
    // Assigning an empty table empties the target.
    assigned.Assign(OvColorTable());
    EXPECT_EQ(assigned.GetCount(), 0u);

    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0u);
    EXPECT_EQ(copy.GetEntries(), nullptr);
}

TEST(OvColorTable, EqualityComparesCountAndBytesOnly)
{
    OvColorTable grown(1);
    grown.SetColor(0, kRed);
    // A table grown from one entry to two equals one built with two: equality looks only at count
    // and entry bytes.
    grown.SetCount(2);
    grown.SetColor(1, kBlue);
    EXPECT_TRUE(grown.Equals(TableOf({kRed, kBlue})));
    EXPECT_FALSE(grown.Differs(TableOf({kRed, kBlue})));
    EXPECT_TRUE(grown.Differs(TableOf({kBlue, kRed})));
    EXPECT_TRUE(grown.Differs(TableOf({kRed})));
    EXPECT_TRUE(OvColorTable().Equals(OvColorTable()));
}

TEST(OvColorTable, FindNearestPrefersLowestIndexAndHonoursExclusion)
{
    // Green sits at 1 and 3 so that exclusion and ties can be seen.
    const OvColorTable table = TableOf({kRed, kGreen, kBlue, kGreen});
    EXPECT_EQ(table.FindNearest(kGreen, -1), 1u);
    // The exclusion argument skips index 1, so the copy at 3 is found; -1 excludes nothing.
    EXPECT_EQ(table.FindNearest(kGreen, 1), 3u);
    EXPECT_EQ(table.FindNearest(OvColor{10, 200, 30}, -1), 1u);
    // (128, 0, 128) is equally far from red and blue: the tie goes to the lower index.
    EXPECT_EQ(table.FindNearest(OvColor{128, 0, 128}, -1), 0u);
    EXPECT_EQ(table.FindNearest(OvColor{128, 0, 128}, 0), 2u);
    // FindNearestOther seeks the entry nearest to entry i's own color while skipping i, so green
    // at 1 finds green at 3.
    EXPECT_EQ(table.FindNearestOther(1), 3u);
    EXPECT_EQ(TableOf({kRed, kBlue}).FindNearestOther(0), 1u);
}

TEST(OvColorTable, FindNearestWithoutCandidatesRaisesBadArgument)
{
    const OvColorTable empty;
    // With no entries there is no candidate, so both searches throw errBadArgument instead of
    // returning an index.
    ExpectError(errBadArgument, [&] { empty.FindNearest(kRed, -1); });
    ExpectError(errBadArgument, [&] { empty.FindNearestOther(0); });
    // The only entry excluded: there is no answer, and entry 1 must not be read.
    const OvColorTable single = TableOf({kRed});
    ExpectError(errBadArgument, [&] { single.FindNearestOther(0); });
    // A single entry that is not excluded is returned however far it is.
    EXPECT_EQ(single.FindNearest(kBlue, -1), 0u);
    try {
        empty.FindNearest(kRed, -1);
    } catch (const OvErrorCode& error) {
        // The thrown OvErrorCode carries the file name OvColorTable.
        EXPECT_EQ(error.GetFileName(), "OvColorTable");
    }
}

TEST(OvColorTable, CompactWithMapKeepsFirstOccurrences)
{
    const OvColorTable table = TableOf({kRed, kBlue, kRed, kGreen, kBlue});
    std::array<std::uint8_t, 5> map{};
    // Each color is kept once in order of first appearance, and map[i] gets the new index of old
    // entry i: red 0, blue 1, red 0, green 2, blue 1. The map needs one byte per source entry.
    const auto compacted = table.CompactWithMap(map.data());
    EXPECT_EQ(ColorsOf(*compacted), (std::vector<OvColor>{kRed, kBlue, kGreen}));
    EXPECT_EQ(map, (std::array<std::uint8_t, 5>{0, 1, 0, 2, 1}));
    // The source table keeps all five entries.
    EXPECT_EQ(ColorsOf(table).size(), 5u);
}

TEST(OvColorTable, CompactWithoutRepeatsIsIdentity)
{
    const OvColorTable table = TableOf({kGreen, kRed, kBlue});
    std::array<std::uint8_t, 3> map{};
    EXPECT_TRUE(table.CompactWithMap(map.data())->Equals(table));
    EXPECT_EQ(map, (std::array<std::uint8_t, 3>{0, 1, 2}));
    // Compact gives the same table without the map, and an empty table compacts to an empty one.
    EXPECT_TRUE(table.Compact()->Equals(table));
    EXPECT_EQ(OvColorTable().Compact()->GetCount(), 0u);
}

TEST(OvColorTable, ColorOrBlackReadsIndicesBeyondTheCountAsBlack)
{
    const OvColorTable table = TableOf({kRed, kGreen});
    // Indices below the count give their entry, and any index at or past it, even on an empty
    // table, gives black instead of throwing.
    EXPECT_EQ(table.ColorOrBlack(1), kGreen);
    EXPECT_EQ(table.ColorOrBlack(2), kBlack);
    EXPECT_EQ(table.ColorOrBlack(255), kBlack);
    EXPECT_EQ(OvColorTable().ColorOrBlack(0), kBlack);
}

}  // namespace
