// The engine behind the driver: one GIF from the driver's OptimizeFile to its rewritten bytes, its
// backup and its log line, with the crop preference read from the driver's store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PTOpt.h"
#include "PTOptTestSupport.h"
#include "PrefSandbox.h"
#include "QuietShell.h"
#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"
#include "app/MizerPaths.h"
#include "app/PTOptAdapter.h"

namespace {

// Writes the bordered single image from BorderedSingleImage as pic.gif and returns its path;
// rewritten without a crop, its lone frame keeps left edge 1.
std::string WriteBorderedGif(const TempFolder& folder)
{
    const std::string path = (folder.path / "pic.gif").string();
    WriteGIFAnimation(path.c_str(), *BorderedSingleImage(), OvColor{});
    return path;
}

// Returns the left edge of the first frame, or 0xFFFF when the file cannot be loaded, so a failed
// load never matches an expected edge.
std::uint16_t FrameLeftOf(const std::string& path)
{
    const auto animation = LoadGIFAnimation(path.c_str());
    return animation ? GIFFrameInfoOf(GIFFrameAt(*animation, 0)).left : 0xFFFF;
}

// Members are built in declaration order, so the sandbox and folder exist before prefs opens its
// key path, and the adapter comes last.
class PTOptAdapterTest : public ::testing::Test {
protected:
    PrefSandbox sandbox;
    TempFolder folder;
    WnPref prefs{VarivezKeyPath()};
    QuietShell shell;
    PTOptAdapter adapter;
};

TEST_F(PTOptAdapterTest, DriverRunsTheEngineWithBackupLogAndCropPreference)
{
    ASSERT_TRUE(prefs.WriteNumber("ALLOWCROP", 1));
    const std::string path = WriteBorderedGif(folder);
    const std::string oldBytes = ReadFileBytes(path);
    {
        MizerBrain brain(prefs, adapter, shell, folder.Prefix());
        // The brain is published only around OptimizeFile and withdrawn before it leaves scope, so
        // no published pointer outlives it.
        PublishMizerBrain(&brain);
        brain.OptimizeFile(path.c_str());
        PublishMizerBrain(nullptr);
        // The saved count must equal exactly how much the file on disk shrank.
        EXPECT_EQ(brain.GetThisFileSaved(), oldBytes.size() - ReadFileBytes(path).size());
    }
    EXPECT_LT(ReadFileBytes(path).size(), oldBytes.size());
    EXPECT_EQ(ReadFileBytes(path + ".BAK"), oldBytes);
    // With ALLOWCROP at 1, the border is cropped and the edge moves from 1 to 3.
    EXPECT_EQ(FrameLeftOf(path), 3);
    EXPECT_NE(ReadFileBytes(folder.path / "PTRMLog.TXT").find("bytes saved"), std::string::npos);
}

TEST_F(PTOptAdapterTest, WithoutAPublishedDriverPreferencesAreUnreadableSoALoneFrameIsNotCropped)
{
    ASSERT_TRUE(prefs.WriteNumber("ALLOWCROP", 1));
    const std::string path = WriteBorderedGif(folder);
    const std::uint32_t oldSize = static_cast<std::uint32_t>(ReadFileBytes(path).size());
    // ALLOWCROP is stored, but with no published brain the adapter cannot read it, so the file
    // shrinks while its frame stays at left 1.
    EXPECT_LT(adapter.OptimizeGIFFile(path.c_str(), oldSize), oldSize);
    EXPECT_EQ(FrameLeftOf(path), 1);
}

TEST_F(PTOptAdapterTest, DryRunIsAnEngineOption)
{
    const std::string path = WriteBorderedGif(folder);
    const std::string oldBytes = ReadFileBytes(path);
    // With dryRun set, the reported size is still smaller, yet the file's bytes stay unchanged and
    // no .BAK is written.
    adapter.Engine().SetOptions({.dryRun = true});
    EXPECT_LT(adapter.OptimizeGIFFile(path.c_str(), std::uint32_t(oldBytes.size())), oldBytes.size());
    EXPECT_EQ(ReadFileBytes(path), oldBytes);
    EXPECT_FALSE(std::filesystem::exists(path + ".BAK"));
}

}  // namespace
