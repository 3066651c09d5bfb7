// The multi-frame file protocol, driven through a recording format.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OvCode/OvFormatName.h"
#include "OvCode/OvImageFile.h"
#include "OvErrorOf.h"
#include "OvTempDir.h"

namespace {

// The tag lets a test tell a global info it handed over from one the format made; Clone copies the
// whole object, tag included.
struct TestGlobalInfo : OvImgFmtGlobalInfo {
    int tag = 0;
    std::uint32_t GetFormatName(char* buffer, std::uint32_t size) const override { return OvCopyFormatName("TST", buffer, size); }
    std::unique_ptr<OvImgFmtGlobalInfo> Clone() const override { return std::make_unique<TestGlobalInfo>(*this); }
};

struct TestFrameInfo : OvImgFmtFrameInfo {
    std::uint32_t GetFormatName(char* buffer, std::uint32_t size) const override { return OvCopyFormatName("TST", buffer, size); }
    std::unique_ptr<OvImgFmtFrameInfo> Clone() const override { return std::make_unique<TestFrameInfo>(*this); }
};

// Records every format step; can be told to fail one of them.
class RecordingFile : public OvImageFile {
public:
    // Names of the format steps in the order they ran, compared whole against expected lists.
    std::vector<std::string> calls;
    // The frame count ScanFrames reports.
    std::uint32_t framesInFile = 2;
    // Step throws when its name equals this; left empty it matches no step.
    std::string failIn;
    bool nullFrameInfo = false;

    // The comma operator records the step, which may throw, before yielding the count.
    std::uint32_t ScanFrames() override { return Step("ScanFrames"), framesInFile; }
    void ReadHeader() override { Step("ReadHeader"); }
    void WriteHeader() override { Step("WriteHeader"); }
    void WriteFrameImage(OvImage&, OvImgFmtFrameInfo&) override { Step("WriteFrameImage"); }
    void WriteTrailer() override { Step("WriteTrailer"); }
    void ReleaseFrames() override { Step("ReleaseFrames"); }
    std::unique_ptr<OvImgFmtFrameInfo> ReadFrameInfo() override
    {
        Step("ReadFrameInfo");
        frameInfoRead = 1;
        return std::make_unique<TestFrameInfo>();
    }
    std::unique_ptr<OvIndexedImage> ReadFrameImage() override
    {
        Step("ReadFrameImage");
        // The width is the current frame plus one, so a read image tells which frame it came from:
        // frame 0 gives width 1.
        return std::make_unique<OvIndexedImage>(currentFrame + 1, 1);
    }
    void SeekFrame(std::uint32_t index) override
    {
        Step("SeekFrame " + std::to_string(index));
        // Kept so ReadFrameImage and CurrentFrame follow the last seek.
        currentFrame = index;
    }
    std::unique_ptr<OvImgFmtGlobalInfo> CreateGlobalInfo() override { return Step("CreateGlobalInfo"), std::make_unique<TestGlobalInfo>(); }
    std::unique_ptr<OvImgFmtFrameInfo> CreateFrameInfo(OvImage&) override
    {
        Step("CreateFrameInfo");
        return nullFrameInfo ? nullptr : std::make_unique<TestFrameInfo>();
    }

    // These expose base-class state for the checks.
    const OvImgFmtGlobalInfo* HeldGlobalInfo() const { return globalInfo.get(); }
    std::uint8_t IsPrepared() const { return prepared; }
    std::uint32_t CurrentFrame() const { return currentFrame; }

private:
    void Step(const std::string& name)
    {
        // The step is recorded before it throws, so a failing step still appears in the list.
        calls.push_back(name);
        // A fixed code, file name and line that the tests match to show the error reaches them
        // unchanged.
        if (name == failIn) throw OvErrorCode(errNotGIF, "RecordingFile", 7);
    }
};

using Calls = std::vector<std::string>;

// A recording file whose path names an existing scratch file, ready to be opened for reading.
class OvImageFileOnDisk : public ::testing::Test {
protected:
    // A one-byte file, so opening for reading finds an existing path.
    void SetUp() override { file.SetPath(dir.WriteBytes("file.img", {0})); }
    OvTempDir dir;
    RecordingFile file;
};

TEST(OvImageFile, WritingEmitsHeaderBeforeFirstFrameAndTrailerRightAfterTheLast)
{
    RecordingFile file;
    file.SetScreenSize(40, 30);
    file.SetFrameCount(2);
    // With no global info given, this Open asks the format for one, the first recorded step.
    file.Open(6, 1, 0);
    EXPECT_NE(file.HeldGlobalInfo(), nullptr);  // made by the format when none was given
    OvIndexedImage image(4, 3);
    TestFrameInfo info;
    EXPECT_EQ(file.WriteFrame(image, info), 1u);
    EXPECT_EQ(file.WriteImage(image), 2u);
    // The header goes out with the first frame; WriteFrame uses the info passed in while
    // WriteImage creates one; the trailer follows the second frame because two were declared. The
    // results 1 and 2 count the frames written so far.
    EXPECT_EQ(file.calls, (Calls{"CreateGlobalInfo", "WriteHeader", "WriteFrameImage", "CreateFrameInfo",
                                 "WriteFrameImage", "WriteTrailer"}));
    EXPECT_EQ(file.screenWidth, 40u);
    // Close releases the frames, drops the global info and resets the frame count.
    file.Close();
    EXPECT_EQ(file.calls.back(), "ReleaseFrames");
    EXPECT_EQ(file.HeldGlobalInfo(), nullptr);
    EXPECT_EQ(file.GetFrameCount(), 0u);
    EXPECT_EQ(file.screenHeight, 30u);  // the screen size outlives Close
}

TEST(OvImageFile, WritingKeepsTheGlobalInfoGivenBeforeOpen)
{
    RecordingFile file;
    auto given = std::make_unique<TestGlobalInfo>();
    given->tag = 5;
    const OvImgFmtGlobalInfo* address = given.get();
    file.SetGlobalInfo(std::move(given));
    file.Open(6, 1, 0);
    // The given object is held as is, while GetGlobalInfo hands out a separate copy with the same
    // tag.
    EXPECT_EQ(file.HeldGlobalInfo(), address);
    const auto copy = file.GetGlobalInfo();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), address);
    EXPECT_EQ(static_cast<const TestGlobalInfo&>(*copy).tag, 5);
    // Open made no format call, as an info was already held and nothing was written.
    EXPECT_TRUE(file.calls.empty());
}

TEST(OvImageFile, WriteImageWithoutFrameInfoIsOutOfMemory)
{
    RecordingFile file;
    file.SetFrameCount(1);
    file.Open(6, 1, 0);
    file.nullFrameInfo = true;
    OvIndexedImage image(1, 1);
    // A null info from CreateFrameInfo is reported as errOutOfMemory.
    EXPECT_EQ(ErrorCodeOf([&] { file.WriteImage(image); }), errOutOfMemory);
}

TEST_F(OvImageFileOnDisk, ReadingPreparesOnceAndHandsOutFramesInOrder)
{
    file.Open(1, 1, 0);
    // Opening for reading prepares the file: header, frame scan, then a seek to frame 0.
    EXPECT_EQ(file.calls, (Calls{"ReadHeader", "ScanFrames", "SeekFrame 0"}));
    EXPECT_EQ(file.GetFrameCount(), 2u);
    EXPECT_EQ(file.IsPrepared(), 1);
    file.calls.clear();
    EXPECT_EQ(file.ReadNextFrame()->GetWidth(), 1u);
    EXPECT_EQ(file.ReadNextFrame()->GetWidth(), 2u);
    // Each read takes the frame's info and then its image; the seek to frame 1 comes between the
    // reads and none follows the last frame.
    EXPECT_EQ(file.calls, (Calls{"ReadFrameInfo", "ReadFrameImage", "SeekFrame 1", "ReadFrameInfo", "ReadFrameImage"}));
    file.Close();

    file.framesInFile = 0;  // a file without images: no error, nothing to seek to
    file.calls.clear();
    file.Open(1, 1, 0);
    EXPECT_EQ(file.GetFrameCount(), 0u);
    EXPECT_EQ(file.calls, (Calls{"ReadHeader", "ScanFrames"}));
    file.Close();
}

TEST_F(OvImageFileOnDisk, FailedPreparationPassesItsErrorAndLeavesTheFileClosed)
{
    file.failIn = "ScanFrames";
    // ErrorOf catches the error so its code, file name and line can be compared with what Step
    // threw.
    const auto error = ErrorOf([&] { file.Open(1, 1, 0); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->GetCode(), errNotGIF);
    EXPECT_EQ(error->GetFileName(), "RecordingFile");
    EXPECT_EQ(error->GetLine(), 7u);
    EXPECT_EQ(file.IsOpen(), 0);
    // The failed preparation still cleans up through ReleaseFrames.
    EXPECT_EQ(file.calls.back(), "ReleaseFrames");
    file.failIn.clear();
    file.Open(1, 1, 0);  // can be opened anew
    EXPECT_EQ(file.GetFrameCount(), 2u);
    file.Close();
}

TEST_F(OvImageFileOnDisk, ErrorWhileReadingAFramePropagatesUnchanged)
{
    file.Open(1, 1, 0);
    file.failIn = "ReadFrameImage";
    EXPECT_EQ(ErrorCodeOf([&] { file.ReadNextFrame(); }), errNotGIF);
    // The failure stops the read before any seek, so the position stays at frame 0.
    EXPECT_EQ(file.CurrentFrame(), 0u);
    file.Close();
}

TEST_F(OvImageFileOnDisk, DroppingAnOpenFileReleasesItsDescriptor)
{
    std::int32_t descriptor = -1;
    {
        RecordingFile dropped;
        dropped.SetPath(dir.WriteBytes("dropped.img", {0}));
        dropped.Open(1, 1, 0);
        descriptor = dropped.GetHandle();
        ASSERT_GE(fcntl(descriptor, F_GETFD), 0);
    }
    // F_GETFD fails on a closed descriptor; nothing opens a file between the two calls to take the
    // number again.
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);  // closed with the object, not leaked
}

TEST_F(OvImageFileOnDisk, ReadingAndWritingTogetherIsRefused)
{
    EXPECT_EQ(ErrorCodeOf([&] { file.Open(3, 1, 0); }), errAccessMode);
    // Refused before opening, so IsOpen stays 0.
    EXPECT_EQ(file.IsOpen(), 0);
}

}  // namespace
