// The memory bound of a read file: declared frame and screen sizes are counted against the reader's
// limit before anything is allocated, so that a few header bytes cannot make the reader or the engine
// ask for gigabytes. The files are hand-made headers whose frames hold one coded pixel each.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "GifTestFiles.h"
#include "OvErrorOf.h"
#include "OvCode/OvGIFFile.h"
#include "PTOpt.h"
#include "PTOptTestSupport.h"

using gif_test::Bytes;
using gif_test::TempFile;

namespace {

void AppendWord(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(std::uint8_t(value & 0xFF));
    bytes.push_back(std::uint8_t(value >> 8));
}

// A stream without color tables: the screen, then one image per size, each coding a single pixel of
// index 0 (clear, 0, end at code size 2); the rest of every frame keeps index 0.
Bytes DeclaredSizes(std::uint32_t screenWidth, std::uint32_t screenHeight,
                    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& frameSizes)
{
    Bytes bytes{'G', 'I', 'F', '8', '9', 'a'};
    AppendWord(bytes, screenWidth);
    AppendWord(bytes, screenHeight);
    bytes.insert(bytes.end(), {0, 0, 0});
    for (const auto& [width, height] : frameSizes) {
        bytes.insert(bytes.end(), {0x2C, 0, 0, 0, 0});
        AppendWord(bytes, width);
        AppendWord(bytes, height);
        bytes.insert(bytes.end(), {0, 0x02, 0x02, 0x44, 0x01, 0x00});
    }
    bytes.push_back(0x3B);
    return bytes;
}

// Opens the stream under the limit and reads every frame; returns how many were read before the
// first error, and that error's code (errNone when all were read).
std::pair<std::uint32_t, std::uint32_t> ReadUnderLimit(const Bytes& bytes, std::uint64_t limit)
{
    TempFile temp(bytes);
    OvGIFFile file;
    file.SetMemoryLimit(limit);
    file.SetPath(temp.Path().c_str());
    file.Open(OvFile::ModeRead, 1, 0);
    std::uint32_t read = 0;
    const std::uint32_t error = ErrorCodeOf([&] {
        for (; read < file.GetFrameCount(); ++read) file.ReadNextFrame();
    });
    file.Close();
    return {read, error};
}

}  // namespace

TEST(OvGIFMemoryLimitTest, DefaultIsOneGibibyteAndAFrameCountsItsPixelsAndItsMask)
{
    EXPECT_EQ(OvGIFFile().GetMemoryLimit(), std::uint64_t(1) << 30);
    EXPECT_EQ(OvGIFFile::FrameBytes(20, 10), 200u + 3u * 10u);
    EXPECT_EQ(OvGIFFile::FrameBytes(65535, 65535), 65535ull * 65535ull + 8192ull * 65535ull);
}

TEST(OvGIFMemoryLimitTest, FramesAreCountedTogetherUntilTheLimit)
{
    // Each 20 x 20 frame takes 400 pixel bytes and 60 mask bytes.
    const Bytes threeFrames = DeclaredSizes(20, 20, {{20, 20}, {20, 20}, {20, 20}});
    const struct {
        const char* name;
        std::uint64_t limit;
        std::uint32_t framesRead;
        std::uint32_t error;
    } cases[] = {
        {"room for all three", 3 * 460, 3, errNone},
        {"one byte short of the third", 3 * 460 - 1, 2, errOutOfMemory},
        {"room for one", 460, 1, errOutOfMemory},
        {"not even the first", 459, 0, errOutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadUnderLimit(threeFrames, c.limit), std::make_pair(c.framesRead, c.error));
    }
}

TEST(OvGIFMemoryLimitTest, HugeDeclaredFramesAreRefusedUnderTheDefaultLimit)
{
    EXPECT_EQ(ReadUnderLimit(DeclaredSizes(65535, 65535, {{65535, 65535}}), OvGIFFile::kDefaultMemoryLimit),
              std::make_pair(0u, std::uint32_t(errOutOfMemory)));
    // Frames of 16384 x 16384 take 288 MiB each: three fit, the fourth does not. Claimed directly,
    // so that the test itself does not allocate them.
    OvGIFFile file;
    for (int i = 0; i < 3; ++i) file.ClaimMemory(OvGIFFile::FrameBytes(16384, 16384));
    EXPECT_EQ(ErrorCodeOf([&] { file.ClaimMemory(OvGIFFile::FrameBytes(16384, 16384)); }), errOutOfMemory);
}

TEST(OvGIFMemoryLimitTest, ReopeningStartsTheCountAfresh)
{
    TempFile temp(DeclaredSizes(20, 20, {{20, 20}}));
    OvGIFFile file;
    file.SetMemoryLimit(460);
    file.SetPath(temp.Path().c_str());
    for (int open = 0; open < 2; ++open) {
        file.Open(OvFile::ModeRead, 1, 0);
        EXPECT_NE(file.ReadNextFrame(), nullptr);
        file.Close();
    }
}

TEST(OvGIFMemoryLimitTest, LoaderCountsTheScreenTooBeforeDecodingAnyFrame)
{
    // A 1 x 1 frame on a screen that the engine would have to model whole.
    TempFile hugeScreen(DeclaredSizes(65535, 65535, {{1, 1}}));
    EXPECT_EQ(LoadGIFAnimation(hugeScreen.Path().c_str()), nullptr);

    // A 100 x 100 screen takes 10000 + 1300 bytes, its 10 x 10 frame 100 + 20.
    TempFile smallScreen(DeclaredSizes(100, 100, {{10, 10}}));
    EXPECT_NE(LoadGIFAnimation(smallScreen.Path().c_str(), 11300 + 120), nullptr);
    EXPECT_EQ(LoadGIFAnimation(smallScreen.Path().c_str(), 11300 + 119), nullptr);
    EXPECT_EQ(LoadGIFAnimation(smallScreen.Path().c_str(), 11299), nullptr);
}

TEST(OvGIFMemoryLimitTest, EngineLeavesAFileBeyondTheLimitAlone)
{
    const Bytes bytes = DeclaredSizes(65535, 65535, {{1, 1}, {1, 1}});
    TempFile file(bytes);
    RecordingHost host;
    PTOpt engine(host);

    EXPECT_EQ(engine.OptimizeGIFFile(file.Path().c_str(), std::uint32_t(bytes.size())), bytes.size());
    EXPECT_EQ(file.Contents(), bytes);
    EXPECT_TRUE(host.backups.empty());
}
