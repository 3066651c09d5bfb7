// Replacing a file through a complete temporary file beside it: plain files keep their permission
// bits, links stay links, hard links all see the new content, and a failed write leaves the old
// file byte for byte and no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "OvErrorOf.h"
#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptRewrite.h"
#include "PTOptTestSupport.h"

namespace {

// Every test starts from these bytes, so a failed rewrite can be checked for leaving the file
// exactly as it was.
const std::vector<std::uint8_t> kOldContent{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};

std::unique_ptr<OvAnimation> SmallAnimation()
{
    // Two entries, so the two-pixel frame uses both indices 0 and 1.
    const OvColorTable table = TableOf({{200, 0, 0}, {0, 0, 200}});
    return MakeAnimation(2, 1, {FrameSpec{.width = 2, .pixels = {0, 1}, .table = table}}, &table);
}

// The bytes the animation becomes as a GIF stream, written to a file of its own.
std::vector<std::uint8_t> StreamOf(OvAnimation& animation, const OvTempDir& folder)
{
    // The reference file sits beside the "work" folder rather than in it, so it never shows up in
    // that folder's listings. It is removed once read.
    const std::string path = folder.Path("reference.gif");
    WriteGIFAnimation(path.c_str(), animation, OvColor{});
    std::vector<std::uint8_t> bytes = OvTempDir::ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // The iteration order of directory_iterator is unspecified. Sorting lets a listing be compared
    // with a vector literal.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so the result compares directly with values such as 0640.
    return status.st_mode & 07777;
}

class PTOptRewriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test writes only inside "work", so any temporary file left behind shows up as an
        // extra name in that folder.
        std::filesystem::create_directory(folder.Path("work"));
        animation = SmallAnimation();
        // The reference bytes that every successful rewrite must reproduce exactly.
        expected = StreamOf(*animation, folder);
    }

    std::string WorkPath(const std::string& name) const { return folder.Path("work/" + name); }

    OvTempDir folder;
    std::unique_ptr<OvAnimation> animation;
    std::vector<std::uint8_t> expected;
};

TEST_F(PTOptRewriteTest, PlainFileIsReplacedKeepingItsPermissionBits)
{
    const std::string path = folder.WriteBytes("work/a.gif", kOldContent);
    // The mode is set explicitly so the check after the rewrite can tell whether it carried over
    // to the replaced file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    EXPECT_EQ(WriteGIFAnimation(path.c_str(), *animation, OvColor{}), 0u);

    EXPECT_EQ(OvTempDir::ReadBytes(path), expected);
    EXPECT_EQ(ModeOf(path), mode_t(0640));
    // A single name means no temporary file remains after a successful write.
    EXPECT_EQ(NamesIn(folder.Path("work")), std::vector<std::string>{"a.gif"});
}

// The temporary name is made from the file's; for names as long as a folder takes it must be cut
// short, also where the cut would fall inside a character of several bytes.
TEST_F(PTOptRewriteTest, FileWithTheLongestNameAFolderTakesIsReplaced)
{
    const std::string twoByteLetter = "\xC3\xA9";
    // Both names are 255 bytes long: 251 + 4, and 238 + 2 + 11 + 4, which puts the two-byte letter
    // at bytes 238 and 239.
    for (const std::string& name : {std::string(251, 'a') + ".gif", std::string(238, 'b') + twoByteLetter + std::string(11, 'c') + ".gif"}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 255u);
        const std::string path = folder.WriteBytes("work/" + name, kOldContent);

        EXPECT_EQ(WriteGIFAnimation(path.c_str(), *animation, OvColor{}), 0u);

        EXPECT_EQ(OvTempDir::ReadBytes(path), expected);
        EXPECT_EQ(NamesIn(folder.Path("work")), std::vector<std::string>{name});
        // Removing the file lets the next name's listing hold only that name.
        std::filesystem::remove(path);
    }
}

TEST_F(PTOptRewriteTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced)
{
    std::filesystem::create_directory(folder.Path("elsewhere"));
    const std::string target = folder.WriteBytes("elsewhere/t.gif", kOldContent);
    const std::string link = WorkPath("link.gif");
    // The link is in "work" and its target in "elsewhere", so listing both folders shows where a
    // stray temporary file would be left.
    std::filesystem::create_symlink(target, link);

    WriteGIFAnimation(link.c_str(), *animation, OvColor{});

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Comparing the stored target confirms that the link itself was not replaced by a regular
    // file.
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    EXPECT_EQ(OvTempDir::ReadBytes(target), expected);
    EXPECT_EQ(NamesIn(folder.Path("work")), std::vector<std::string>{"link.gif"});
    EXPECT_EQ(NamesIn(folder.Path("elsewhere")), std::vector<std::string>{"t.gif"});
}

TEST_F(PTOptRewriteTest, EveryHardLinkSeesTheNewContent)
{
    const std::string path = folder.WriteBytes("work/a.gif", kOldContent);
    const std::string other = WorkPath("b.gif");
    std::filesystem::create_hard_link(path, other);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    WriteGIFAnimation(path.c_str(), *animation, OvColor{});

    EXPECT_EQ(OvTempDir::ReadBytes(path), expected);
    EXPECT_EQ(OvTempDir::ReadBytes(other), expected);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A file renamed over the path would have a new inode and split the hard links. The same inode
    // and a link count of 2 show the existing file received the new bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(NamesIn(folder.Path("work")), (std::vector<std::string>{"a.gif", "b.gif"}));
}

TEST_F(PTOptRewriteTest, FailedWriteLeavesTheOriginalAndNoTemporaryFile)
{
    // The second frame's descriptor size disagrees with its pixels, which the writer refuses after
    // the header and the first frame have gone out.
    animation->AppendFrame(MakeFrame(FrameSpec{.width = 2, .pixels = {0, 1}, .table = TableOf({Gray(1), Gray(2)})}),
                           false);
    // Shrinking the recorded width to 1 makes it disagree with the frame's two pixels.
    GIFFrameInfoOf(GIFFrameAt(*animation, 1)).width = 1;
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "hard-linked" : "plain");
        const std::string path = folder.WriteBytes("work/a.gif", kOldContent);
        if (hardLinked) std::filesystem::create_hard_link(path, WorkPath("b.gif"));

        EXPECT_EQ(ErrorCodeOf([&] { WriteGIFAnimation(path.c_str(), *animation, OvColor{}); }), errBadValue);

        EXPECT_EQ(OvTempDir::ReadBytes(path), kOldContent);
        // The count includes b.gif in the hard-linked pass, so 2 or 1 means no temporary file
        // remains in either case.
        EXPECT_EQ(NamesIn(folder.Path("work")).size(), hardLinked ? 2u : 1u);
        // Recreating the folder gives the next pass an empty "work" and a fresh a.gif.
        std::filesystem::remove_all(folder.Path("work"));
        std::filesystem::create_directory(folder.Path("work"));
    }
}

TEST_F(PTOptRewriteTest, UncommittedRewriteRemovesItsTemporaryFile)
{
    const std::string path = folder.WriteBytes("work/a.gif", kOldContent);
    {
        // Construction alone creates the temporary file beside the target, as the count of 2
        // shows. Leaving scope without committing must delete it.
        PTOptRewrite rewrite(path.c_str());
        EXPECT_EQ(std::filesystem::path(rewrite.TempPath()).parent_path(), folder.Path("work"));
        EXPECT_EQ(NamesIn(folder.Path("work")).size(), 2u);
    }
    EXPECT_EQ(NamesIn(folder.Path("work")), std::vector<std::string>{"a.gif"});
    EXPECT_EQ(OvTempDir::ReadBytes(path), kOldContent);
}

TEST_F(PTOptRewriteTest, MissingFolderIsReportedAsAFileLayerError)
{
    const std::string path = WorkPath("no/such/folder/a.gif");
    // The missing folders make the file layer fail, and its errno, ENOENT, arrives as the error's
    // sub code.
    const auto error = ErrorOf([&] { WriteGIFAnimation(path.c_str(), *animation, OvColor{}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->GetSubCode(), std::uint32_t(ENOENT));
}

}  // namespace
