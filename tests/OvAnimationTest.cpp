// OvAnimation: frame ownership, marked runs, and bulk reading and writing through a GIF file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "GifTestFiles.h"
#include "OvImageTestSupport.h"
#include "OvCode/OvAnimation.h"
#include "OvCode/OvGIFFile.h"

using gif_test::Bytes;
using gif_test::TempFile;

namespace {

// An image that records its destruction, so ownership can be checked.
class TracedImage : public OvIndexedImage {
public:
    // Keeps a reference to the caller's counter, so the counter must outlive every TracedImage
    // made with it; each test declares it before the animation for that reason.
    TracedImage(std::uint32_t width, std::uint32_t height, int& destroyed)
        : OvIndexedImage(width, height), destroyed(destroyed)
    {
    }
    // Each destruction adds one to the shared counter, so a test can tell exactly how many frames
    // the animation has freed.
    ~TracedImage() override { ++destroyed; }

private:
    int& destroyed;
};

// Appends a traced frame and returns it.
OvImage* AddFrame(OvAnimation& animation, std::uint32_t width, std::uint32_t height, int& destroyed, bool marked = false)
{
    // The frame is built as a unique_ptr so ownership moves into the animation, and the raw
    // pointer is taken before the move because the unique_ptr is empty afterwards.
    auto frame = std::make_unique<TracedImage>(width, height, destroyed);
    OvImage* raw = frame.get();
    animation.AppendFrame(std::move(frame), marked);
    return raw;
}

}  // namespace

TEST(OvAnimationTest, NewAnimationIsEmpty)
{
    OvAnimation animation;
    EXPECT_EQ(animation.Count(), 0u);
    EXPECT_EQ(animation.GetWidth(), 0u);
    EXPECT_EQ(animation.GetHeight(), 0u);
    EXPECT_EQ(animation.GetGlobalInfo(), nullptr);
    // Width and height start at 9, so the test proves GetMaxFrameSize writes zeros for an empty
    // animation rather than leaving its arguments untouched.
    std::uint32_t width = 9, height = 9;
    animation.GetMaxFrameSize(width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

TEST(OvAnimationTest, FramesAreOwnedUntilDetachedOrReplaced)
{
    int destroyed = 0;
    auto animation = std::make_unique<OvAnimation>();
    OvImage* first = AddFrame(*animation, 1, 1, destroyed);
    OvImage* second = AddFrame(*animation, 2, 2, destroyed);
    AddFrame(*animation, 3, 3, destroyed);
    // Detaching hands frame 0 back to the caller without destroying it, and the later frames shift
    // down one index, so the old second frame becomes index 0.
    const std::unique_ptr<OvImage> detached = animation->DetachFrame(0);
    EXPECT_EQ(detached.get(), first);
    EXPECT_EQ(animation->Count(), 2u);
    EXPECT_EQ(animation->GetFrame(0), second);
    // ReplaceFrame gives back the frame it displaced instead of freeing it; the new 4x4 frame
    // takes index 0.
    const std::unique_ptr<OvImage> replaced = animation->ReplaceFrame(0, std::make_unique<TracedImage>(4, 4, destroyed));
    EXPECT_EQ(replaced.get(), second);
    // Only DeleteFrame destroys: it frees the 3x3 frame at index 1, so the counter is 1 while the
    // detached and replaced frames still live.
    animation->DeleteFrame(1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(animation->Count(), 1u);

    // Every bad call must throw errBadArgument and leave the one remaining frame in place: indices
    // 5 and 1 are past the end, and a null frame is refused by both ReplaceFrame and InsertFrame.
    ExpectError(errBadArgument, [&] { animation->ReplaceFrame(5, std::make_unique<OvIndexedImage>(1, 1)); });
    ExpectError(errBadArgument, [&] { animation->ReplaceFrame(0, nullptr); });
    ExpectError(errBadArgument, [&] { animation->GetFrame(1); });
    ExpectError(errBadArgument, [&] { animation->DetachFrame(1); });
    ExpectError(errBadArgument, [&] { animation->InsertFrame(0, nullptr, false); });
    EXPECT_EQ(animation->Count(), 1u);

    // Destroying the animation frees only the 4x4 replacement it still owns, taking the counter
    // from 1 to 2.
    animation.reset();
    EXPECT_EQ(destroyed, 2);  // the frame it still held; the detached and replaced ones live on
    // Widths 1 and 2 identify the detached and replaced frames, which are still readable because
    // they were handed out rather than freed.
    EXPECT_EQ(detached->GetWidth(), 1u);
    EXPECT_EQ(replaced->GetWidth(), 2u);
}

TEST(OvAnimationTest, InsertFramePlacesTheFrameAtTheIndex)
{
    int destroyed = 0;
    OvAnimation animation;
    OvImage* a = AddFrame(animation, 1, 1, destroyed);
    OvImage* c = AddFrame(animation, 3, 3, destroyed);
    auto frame = std::make_unique<OvIndexedImage>(2, 2);
    OvImage* b = frame.get();
    // Inserting at index 1 puts b between a and c and moves c to index 2.
    animation.InsertFrame(1, std::move(frame), false);
    EXPECT_EQ(animation.GetFrame(0), a);
    EXPECT_EQ(animation.GetFrame(1), b);
    EXPECT_EQ(animation.GetFrame(2), c);
}

TEST(OvAnimationTest, IndexAndLinksAgreeAfterChangesInTheMiddle)
{
    int destroyed = 0;
    OvAnimation animation;
    std::vector<OvImage*> expected;
    // Twenty frames with widths 1 to 20; expected mirrors every change so the animation can be
    // checked against a plain vector.
    for (std::uint32_t i = 1; i <= 20; ++i) expected.push_back(AddFrame(animation, i, 1, destroyed));
    auto frame = std::make_unique<OvIndexedImage>(99, 1);
    expected.insert(expected.begin() + 7, frame.get());
    // Changes land at the middle, the front, the middle again and the back, so every kind of
    // position in the list is touched.
    animation.InsertFrame(7, std::move(frame), false);
    animation.DeleteFrame(0);
    expected.erase(expected.begin());
    animation.DeleteFrame(12);
    expected.erase(expected.begin() + 12);
    animation.DeleteFrame(animation.Count() - 1);
    expected.pop_back();

    ASSERT_EQ(animation.Count(), expected.size());
    // The order is read three ways, by index, by next links from First and by prev links from
    // Last, and all must match expected, so the index and both link directions stay consistent.
    std::vector<OvImage*> byIndex, forward, backward;
    for (std::uint32_t i = 0; i < animation.Count(); ++i) byIndex.push_back(animation.GetFrame(i));
    // Each list node's item is an OvAnimationElement whose frame member is the image.
    for (const OvListNode* node = animation.First(); node; node = node->next)
        forward.push_back(static_cast<OvAnimation::OvAnimationElement*>(node->item)->frame);
    for (const OvListNode* node = animation.Last(); node; node = node->prev)
        backward.insert(backward.begin(), static_cast<OvAnimation::OvAnimationElement*>(node->item)->frame);
    EXPECT_EQ(byIndex, expected);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
}

TEST(OvAnimationTest, EndOfFirstMarkedRun)
{
    const std::vector<std::vector<bool>> marks = {{false, true, true, false, true}, {false, false}, {false, true, true}, {}};
    // Worked cases: {F,T,T,F,T} gives 3, just past the first run at 1 and 2; {F,F} has no mark and
    // gives the frame count 2; {F,T,T} runs to the end and gives 3; an empty animation gives 0.
    const std::uint32_t expected[] = {3, 2, 3, 0};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        int destroyed = 0;
        OvAnimation animation;
        for (bool marked : marks[i]) AddFrame(animation, 1, 1, destroyed, marked);
        EXPECT_EQ(animation.EndOfFirstMarkedRun(), expected[i]) << i;
    }
}

TEST(OvAnimationTest, GlobalInfoOwnership)
{
    OvAnimation animation;
    auto first = std::make_unique<OvGIFGlobalInfo>();
    OvImgFmtGlobalInfo* firstRaw = first.get();
    // SetGlobalInfo takes ownership, and GetGlobalInfo returns the same pointer without giving it
    // up.
    animation.SetGlobalInfo(std::move(first));
    EXPECT_EQ(animation.GetGlobalInfo(), firstRaw);
    // SwapGlobalInfo installs the new info and hands the old one back to the caller.
    const auto previous = animation.SwapGlobalInfo(std::make_unique<OvGIFGlobalInfo>());
    EXPECT_EQ(previous.get(), firstRaw);
    EXPECT_NE(animation.GetGlobalInfo(), nullptr);
    // DetachGlobalInfo returns the held info and leaves the animation with none.
    EXPECT_NE(animation.DetachGlobalInfo(), nullptr);
    EXPECT_EQ(animation.GetGlobalInfo(), nullptr);
}

TEST(OvAnimationTest, MaxFrameSizeTakesEachSideSeparately)
{
    int destroyed = 0;
    OvAnimation animation;
    // The widest frame is 30 wide and the tallest is 40 high, but no frame is 30 by 40, so the
    // result proves each side is maximised separately.
    AddFrame(animation, 10, 40, destroyed);
    AddFrame(animation, 30, 20, destroyed);
    std::uint32_t width = 0, height = 0;
    animation.GetMaxFrameSize(width, height);
    EXPECT_EQ(width, 30u);
    EXPECT_EQ(height, 40u);
}

TEST(OvAnimationTest, WriteToAndReadFromAGIFFile)
{
    OvAnimation animation;
    // The animation's size is written as the screen size and must come back as 3 by 2.
    animation.SetSize(3, 2);
    auto global = std::make_unique<OvGIFGlobalInfo>();
    global->version = 1;
    global->hasLoopCount = true;
    global->loopCount = 4;
    animation.SetGlobalInfo(std::move(global));
    // Four entries with only entry 3 set and the rest black; each frame must read back with a
    // palette equal to this one.
    OvColorTable table(4);
    table.SetColor(3, OvColor{200, 100, 50});
    // Two 3x2 frames of palette indices, stored row by row through SetStoreBytes.
    const Bytes pixels[] = {{0, 1, 2, 3, 2, 1}, {3, 3, 3, 0, 0, 0}};
    for (const Bytes& p : pixels) {
        auto frame = std::make_unique<OvIndexedImage>(3, 2, &table);
        SetStoreBytes(*frame, p);
        animation.AppendFrame(std::move(frame), false);
    }
    TempFile temp;
    OvGIFFile out;
    out.SetPath(temp.Path().c_str());
    out.Open(OvFile::ModeWrite, 1, 0);  // the header goes out lazily, after WriteTo has set it up
    animation.WriteTo(out);
    out.Close();

    OvAnimation loaded;
    loaded.AppendFrame(std::make_unique<OvIndexedImage>(1, 1), false);  // stays in front
    OvGIFFile in;
    in.SetPath(temp.Path().c_str());
    in.Open(OvFile::ModeRead, 1, 0);
    // ReadFrom appends the file's frames after those already held, so they land at indices 1 and 2
    // with a count of 3, and it takes the width, height and global info from the file.
    loaded.ReadFrom(in);
    in.Close();
    EXPECT_EQ(loaded.GetWidth(), 3u);
    EXPECT_EQ(loaded.GetHeight(), 2u);
    ASSERT_EQ(loaded.Count(), 3u);
    EXPECT_EQ(loaded.GetFrame(0)->GetWidth(), 1u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The dynamic_cast to a reference throws std::bad_cast if a loaded frame is not an
        // OvIndexedImage, which fails the test.
        const auto& frame = dynamic_cast<const OvIndexedImage&>(*loaded.GetFrame(i + 1));
        EXPECT_EQ(StoreBytes(frame), pixels[i]);
        EXPECT_TRUE(frame.GetColorTable().Equals(table));
    }
    const auto& info = dynamic_cast<const OvGIFGlobalInfo&>(*loaded.GetGlobalInfo());
    EXPECT_EQ(info.version, 1u);
    EXPECT_TRUE(info.hasLoopCount);
    EXPECT_EQ(info.loopCount, 4);
}

TEST(OvAnimationTest, ReadingAFileWithoutImagesGivesNoFrames)
{
    // A file with a screen but no image: reading gives no frames yet still sets the size and
    // global info.
    TempFile temp(Bytes{'G', 'I', 'F', '8', '9', 'a', 5, 0, 6, 0, 0, 0, 0, 0x3B});
    OvGIFFile in;
    in.SetPath(temp.Path().c_str());
    in.Open(OvFile::ModeRead, 1, 0);
    OvAnimation animation;
    animation.ReadFrom(in);
    in.Close();
    EXPECT_EQ(animation.Count(), 0u);
    EXPECT_EQ(animation.GetWidth(), 5u);
    EXPECT_EQ(animation.GetHeight(), 6u);
    EXPECT_NE(animation.GetGlobalInfo(), nullptr);
}

TEST(OvAnimationTest, AFailedFrameReadLeavesNothingBehind)
{
    // The second frame lies outside the 1 x 1 screen.
    const Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 9, 9, 9,
                         0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00,
                         0x2C, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    TempFile temp(bytes);
    OvGIFFile in;
    in.SetPath(temp.Path().c_str());
    in.Open(OvFile::ModeRead, 1, 0);
    OvAnimation animation;
    // The first frame is read, the second throws errBadData, and a count of 1 shows the failed
    // frame was not appended.
    ExpectError(errBadData, [&] { animation.ReadFrom(in); });
    in.Close();
    EXPECT_EQ(animation.Count(), 1u);
}
