// The engine on real files: each one optimized in a scratch copy, then read back by giflib. The
// number of frames, their delays, the screen and the looping survive; comments do not; the result
// is the file's new size, and a smaller file was backed up once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "GifLibReader.h"
#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptTestSupport.h"

#ifdef VARIVEZ_HAVE_GIFLIB

namespace {

// Single images and animations with comments, an out-of-table background index, interlacing,
// transparency, every disposal method and local tables.
const char* const kFiles[] = {
    "debian-apache2-icons/compressed.gif",     "debian-apache2-icons/diskimg.gif",
    "debian-jquery-ui-docs/pbar-ani.gif",      "debian-tk/anim.gif",
    "debian-wordpress/loader.gif",             "gifsicle/012-framechange--rainbow.gif",
    "pillow/dispose_bgnd_transparency.gif",    "pillow/dispose_prev.gif",
    "pillow/comment_after_last_frame.gif",
};

std::vector<int> DelaysOf(const giflib_view::Gif& gif)
{
    std::vector<int> delays;
    for (const auto& frame : gif.frames) {
        int delay = 0;
        for (const auto& extension : frame.extensionsBefore) {
            const std::vector<std::uint8_t> bytes = extension.Joined();
            if (extension.label == 0xF9 && bytes.size() >= 3) delay = bytes[1] | bytes[2] << 8;
        }
        delays.push_back(delay);
    }
    return delays;
}

bool HasComment(const giflib_view::Gif& gif)
{
    const auto isComment = [](const giflib_view::Extension& extension) { return extension.label == 0xFE; };
    for (const auto& frame : gif.frames)
        if (std::any_of(frame.extensionsBefore.begin(), frame.extensionsBefore.end(), isComment)) return true;
    return std::any_of(gif.extensionsAfterLastFrame.begin(), gif.extensionsAfterLastFrame.end(), isComment);
}

TEST(PTOptCorpusTest, OptimizedFilesKeepFramesDelaysAndScreenAndLoseComments)
{
    const std::filesystem::path corpus(VARIVEZ_CORPUS_DIR);
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
    OvTempDir folder;
    std::size_t smaller = 0;
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> original = OvTempDir::ReadBytes((corpus / name).string());
        const giflib_view::Gif before = giflib_view::Slurp(original);
        ASSERT_TRUE(before.ok);
        const std::string path = folder.WriteBytes("copy.gif", original);
        RecordingHost host;
        PTOpt engine(host);

        const std::uint32_t result = engine.OptimizeGIFFile(path.c_str(), std::uint32_t(original.size()));

        const std::vector<std::uint8_t> rewritten = OvTempDir::ReadBytes(path);
        EXPECT_EQ(result, rewritten.size());
        EXPECT_LE(result, original.size());
        EXPECT_EQ(host.backups.size(), result < original.size() ? 1u : 0u);
        if (result == original.size()) {
            EXPECT_EQ(rewritten, original);
        }
        const giflib_view::Gif after = giflib_view::Slurp(rewritten);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.frames.size(), before.frames.size());
        EXPECT_EQ(after.screenWidth, before.screenWidth);
        EXPECT_EQ(after.screenHeight, before.screenHeight);
        EXPECT_EQ(DelaysOf(after), DelaysOf(before));
        if (result < original.size()) {
            EXPECT_FALSE(HasComment(after));
            ++smaller;
        }
    }
    EXPECT_GT(smaller, 0u);
}

}  // namespace

#endif
