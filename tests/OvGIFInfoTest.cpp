// The GIF information records and comments: copies are deep and complete.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OvCode/OvGIFComment.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"

namespace {

// Builds the string only when the length is nonzero, so GetData, which is null for an empty
// comment, is never read; an empty comment gives an empty string.
std::string Text(const OvGIFComment& comment)
{
    return comment.GetLength() ? std::string(reinterpret_cast<const char*>(comment.GetData()), comment.GetLength())
                               : std::string();
}

// Views a literal's characters as unsigned bytes for the comment calls; the length passed beside
// it leaves out the terminating zero.
const auto* Bytes(const char* text)
{
    return reinterpret_cast<const std::uint8_t*>(text);
}

// ItemAt yields an untyped item that is cast and dereferenced, so the index must be below Count
// and the item must not be null.
const OvGIFComment& CommentAt(const OvGIFGlobalInfo& info, std::uint32_t index)
{
    return *static_cast<const OvGIFComment*>(info.comments.ItemAt(index));
}

}  // namespace

TEST(OvGIFCommentTest, AppendJoinsReplaceAndClearReset)
{
    OvGIFComment comment;
    EXPECT_EQ(comment.GetLength(), 0u);
    EXPECT_EQ(comment.GetData(), nullptr);
    comment.Append(3, Bytes("abc"));
    // A zero-length append with null data adds nothing, so the two real appends join as abcde.
    comment.Append(0, nullptr);
    comment.Append(2, Bytes("de"));
    EXPECT_EQ(Text(comment), "abcde");
    // Replace drops the earlier bytes instead of adding to them.
    comment.Replace(1, Bytes("x"));
    EXPECT_EQ(Text(comment), "x");
    // Clear returns to the state of a new comment, null data pointer included.
    comment.Clear();
    EXPECT_EQ(comment.GetLength(), 0u);
    EXPECT_EQ(comment.GetData(), nullptr);
}

TEST(OvGIFInfoTest, FormatNameIsGIF)
{
    char buffer[8] = {};
    // The count 4 is the three letters plus the terminating zero.
    EXPECT_EQ(OvGIFGlobalInfo().GetFormatName(buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "GIF");
    // Zeroing the buffer keeps the second check from passing on what the first call left there.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(OvGIFFrameInfo().GetFormatName(buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "GIF");
}

TEST(OvGIFInfoTest, NewFrameInfoHoldsTheDefaults)
{
    const OvGIFFrameInfo info;
    EXPECT_EQ(info.left + info.top + info.width + info.height, 0);
    // A new frame claims a color table although the table holds no entries.
    EXPECT_TRUE(info.hasColorTable);
    EXPECT_EQ(info.colorTable.GetCount(), 0u);
    EXPECT_FALSE(info.sorted || info.interlaced || info.userInput || info.hasTransparency);
    EXPECT_EQ(info.codeSize, 8);
    EXPECT_TRUE(info.hasControl);
    EXPECT_EQ(info.delay, 0);
    EXPECT_EQ(info.disposal, 0u);
    EXPECT_EQ(info.transparentIndex, 0);
}

TEST(OvGIFInfoTest, FrameInfoCloneCopiesEveryField)
{
    OvGIFFrameInfo info;
    info.left = 1;
    info.top = 2;
    info.width = 3;
    info.height = 4;
    info.colorTable.SetCount(2);
    info.colorTable.SetColor(1, OvColor{10, 20, 30});
    // Every field is set away from its default, so any field the clone leaves at its default fails
    // below.
    info.sorted = info.interlaced = info.userInput = info.hasTransparency = true;
    info.hasControl = false;
    info.codeSize = 5;
    info.delay = 700;
    info.disposal = 3;
    info.transparentIndex = 9;
    const auto clone = info.Clone();
    // Clone returns the base type; a reference dynamic_cast throws std::bad_cast if the clone is
    // of another class.
    const auto& copy = dynamic_cast<const OvGIFFrameInfo&>(*clone);
    EXPECT_EQ(copy.left, 1);
    EXPECT_EQ(copy.top, 2);
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 4);
    EXPECT_TRUE(copy.colorTable.Equals(info.colorTable));
    // Different entry storage shows the copied table does not share the original's.
    EXPECT_NE(copy.colorTable.GetEntries(), info.colorTable.GetEntries());
    EXPECT_TRUE(copy.sorted && copy.interlaced && copy.userInput && copy.hasTransparency);
    EXPECT_FALSE(copy.hasControl);
    EXPECT_EQ(copy.codeSize, 5);
    EXPECT_EQ(copy.delay, 700);
    EXPECT_EQ(copy.disposal, 3u);
    EXPECT_EQ(copy.transparentIndex, 9);
}

TEST(OvGIFInfoTest, GlobalInfoCloneOwnsItsCommentsAndSkipsEmptyItems)
{
    OvGIFGlobalInfo info;
    info.version = 1;
    info.hasColorTable = true;
    info.colorResolution = 6;
    info.colorCount = 4;
    info.colorTable.SetCount(4);
    info.colorTable.SetColor(3, OvColor{1, 2, 3});
    info.sorted = true;
    info.backgroundIndex = 2;
    info.hasLoopCount = true;
    info.loopCount = 7;
    info.aspectRatio = 49;
    info.AddComment(std::make_unique<OvGIFComment>(5, Bytes("first")));
    // Appended straight to the list, past AddComment, to leave a null item.
    info.comments.Append(nullptr);
    // An empty comment is a real item and, unlike the null one, survives cloning.
    info.AddComment(std::make_unique<OvGIFComment>(0, nullptr));

    const auto clone = info.Clone();
    // Deleting the original's comments before reading the copy shows the copy holds comment
    // objects of its own.
    info.DeleteComments();
    const auto& copy = dynamic_cast<const OvGIFGlobalInfo&>(*clone);
    EXPECT_EQ(copy.version, 1u);
    EXPECT_TRUE(copy.hasColorTable);
    EXPECT_EQ(copy.colorResolution, 6);
    EXPECT_EQ(copy.colorCount, 4);
    EXPECT_TRUE(copy.colorTable.Equals(info.colorTable));
    EXPECT_TRUE(copy.sorted);
    EXPECT_EQ(copy.backgroundIndex, 2);
    EXPECT_TRUE(copy.hasLoopCount);
    EXPECT_EQ(copy.loopCount, 7);
    EXPECT_EQ(copy.aspectRatio, 49);
    // Two, not three: the null item is dropped. ASSERT stops the test before CommentAt reads past
    // the end.
    ASSERT_EQ(copy.comments.Count(), 2u);
    EXPECT_EQ(Text(CommentAt(copy, 0)), "first");
    EXPECT_EQ(CommentAt(copy, 1).GetLength(), 0u);
}
