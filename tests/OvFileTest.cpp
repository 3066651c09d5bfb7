// File layer: descriptor I/O, the counting sink and the mapping of runtime-library errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "OvCode/OvFile.h"
#include "OvErrorOf.h"
#include "OvTempDir.h"

namespace {

// Runs the action and checks both the raised code and that the error names OvFile as its origin.
// ASSERT_TRUE returns from this helper only, so the calling test carries on after a missing error.
void ExpectError(const std::function<void()>& action, OvError code)
{
    const auto error = ErrorOf(action);
    ASSERT_TRUE(error.has_value()) << "expected error " << code;
    EXPECT_EQ(error->GetCode(), code);
    EXPECT_EQ(error->GetFileName(), "OvFile");
}

// A copy keeps its own path: changing the original afterwards leaves the copy at /tmp/a.gif.
// HasPath reports zero until a path is set.
TEST(OvFileLocator, CopiesPathAndReportsIt)
{
    OvFileLocator locator;
    EXPECT_EQ(locator.HasPath(), 0u);
    locator.SetPath("/tmp/a.gif");
    OvFileLocator copy = locator;
    locator.SetPath("/tmp/b.gif");
    EXPECT_NE(copy.HasPath(), 0u);
    EXPECT_EQ(copy.GetPath(), "/tmp/a.gif");
    EXPECT_EQ(locator.GetPath(), "/tmp/b.gif");
}

TEST(OvFile, CountingSinkCountsWithoutTouchingTheDisk)
{
    OvTempDir dir;
    const std::string path = dir.Path("never-created.gif");
    OvFile sink;
    sink.SetPath(path);
    // Mode 6 opens the counting sink, which creates no file at the path, as the exists check below
    // confirms.
    sink.Open(6, 1, 0);
    const std::uint8_t block[300] = {};
    sink.Write(block, 300);
    sink.WriteByte(7);
    sink.WriteWord(0x1234);
    sink.Write(block, 0);
    // 300 + 1 + 2 + 0 bytes give 303, so a zero-length Write adds nothing, and Tell follows the
    // count.
    EXPECT_EQ(sink.Size(), 303u);
    EXPECT_EQ(sink.Tell(), 303u);
    sink.Close();
    // The count stays readable after Close, unlike Size on a file that was never opened, which
    // raises errNotOpen.
    EXPECT_EQ(sink.Size(), 303u);
    EXPECT_FALSE(std::filesystem::exists(path));

    sink.Open(6, 1, 0);  // a new Open starts the count again
    EXPECT_EQ(sink.Size(), 0u);
    // The sink only counts writes, so a read is refused with errWrongMode.
    ExpectError([&] { sink.ReadByte(); }, errWrongMode);
}

TEST(OvFile, CountingSinkNeedsNoPath)
{
    OvFile sink;
    // Without SetPath the sink still opens, and one WriteWord counts as two bytes.
    sink.Open(OvFile::ModeCount | OvFile::ModeWrite, 0, 0);
    sink.WriteWord(1);
    sink.Close();
    EXPECT_EQ(sink.Size(), 2u);
}

TEST(OvFile, WritesAndReadsBytesWordsAndBlocksLittleEndian)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.Path("data.bin"));
    // In these tests a third argument of zero makes Open use the path set before; mode 2 creates
    // or truncates that file for writing.
    file.Open(2, 1, 0);
    file.WriteByte(0xAB);
    file.WriteWord(0x1234);
    const std::uint8_t block[3] = {1, 2, 3};
    file.Write(block, 3);
    // One byte, one two-byte word and three block bytes make 6.
    EXPECT_EQ(file.GetBytesWritten(), 6u);
    EXPECT_EQ(file.Size(), 6u);
    file.Close();
    // The word goes out low byte first: 0x1234 is stored as 0x34, 0x12.
    EXPECT_EQ(OvTempDir::ReadBytes(file.GetPath()), (std::vector<std::uint8_t>{0xAB, 0x34, 0x12, 1, 2, 3}));

    file.Open(1, 1, 0);
    // Reopening for reading resets the written count to zero.
    EXPECT_EQ(file.GetBytesWritten(), 0u);
    EXPECT_EQ(file.ReadByte(), 0xAB);
    EXPECT_EQ(file.ReadWord(), 0x1234);
    EXPECT_EQ(file.Tell(), 3u);
    std::uint8_t buffer[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(file.Read(buffer, 5), 3u);  // short read: accepted, the rest keeps its content
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5), (std::vector<std::uint8_t>{1, 2, 3, 9, 9}));
    // A zero-length read returns 0 at the end of the file without raising; only the next real read
    // raises errEndOfFile.
    EXPECT_EQ(file.Read(buffer, 0), 0u);
    ExpectError([&] { file.Read(buffer, 5); }, errEndOfFile);
    // A file opened in mode 1 refuses writes.
    ExpectError([&] { file.WriteByte(1); }, errWrongMode);
    file.Close();
}

TEST(OvFile, WordCutShortByEndOfFileHasZeroHighByte)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.WriteBytes("one.bin", {0x7F}));
    file.Open(1, 1, 0);
    // Only one byte is left, so the missing high byte reads as zero instead of raising
    // errEndOfFile.
    EXPECT_EQ(file.ReadWord(), 0x007F);
    file.Close();
}

TEST(OvFile, SeekFromEachOriginAndRefuseUnknownOrigin)
{
    OvTempDir dir;
    OvFile file;
    file.SetPath(dir.WriteBytes("seek.bin", {10, 11, 12, 13, 14, 15}));
    file.Open(1, 1, 0);
    // Trace over bytes 10..15: begin+4 reads 14 and leaves position 5; current-3 gives 2, reading
    // 12; end-1 gives 5, reading 15.
    file.Seek(OvFile::SeekBegin, 4);
    EXPECT_EQ(file.ReadByte(), 14);
    file.Seek(OvFile::SeekCurrent, -3);
    EXPECT_EQ(file.ReadByte(), 12);
    file.Seek(OvFile::SeekEnd, -1);
    EXPECT_EQ(file.ReadByte(), 15);
    // Origin 3 is none of the three known origins and raises errBadValue; a negative absolute
    // position also raises errBadValue, with EINVAL kept as its sub-code.
    ExpectError([&] { file.Seek(3, 0); }, errBadValue);
    const auto negative = ErrorOf([&] { file.Seek(OvFile::SeekBegin, -1); });
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(negative->GetCode(), errBadValue);  // EINVAL
    EXPECT_EQ(negative->GetSubCode(), static_cast<std::uint32_t>(EINVAL));
    file.Close();
}

TEST(OvFile, OpenModesAndTheirRefusals)
{
    OvTempDir dir;
    OvFile missing;
    missing.SetPath(dir.Path("missing.gif"));
    // Modes 1 and 3 need an existing file: both raise errFileNotFound with ENOENT, leave the
    // object closed and create nothing on disk.
    for (const std::uint16_t mode : {1, 3}) {
        const auto error = ErrorOf([&] { missing.Open(mode, 1, 0); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->GetCode(), errFileNotFound);
        EXPECT_EQ(error->GetSubCode(), static_cast<std::uint32_t>(ENOENT));
        EXPECT_EQ(missing.IsOpen(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(missing.GetPath()));
    // Modes 0, 4, 5 and 8 are refused with errAccessMode before any file is touched.
    for (const std::uint16_t mode : {0, 4, 5, 8}) ExpectError([&] { missing.Open(mode, 1, 0); }, errAccessMode);

    OvFile unnamed;
    // Opening by path without SetPath raises errNoFileName.
    ExpectError([&] { unnamed.Open(1, 1, 0); }, errNoFileName);

    OvFile existing;
    existing.SetPath(dir.WriteBytes("old.gif", {1, 2, 3, 4}));
    existing.Open(2, 1, 0);  // truncates
    EXPECT_EQ(existing.Size(), 0u);
    // A second Open on an open object raises errAlreadyOpen whatever the mode.
    ExpectError([&] { existing.Open(2, 1, 0); }, errAlreadyOpen);
    ExpectError([&] { existing.Open(6, 1, 0); }, errAlreadyOpen);  // would lose the open descriptor
    existing.WriteByte(5);
    existing.Close();

    existing.Open(3, 1, 0);  // read and write an existing file, without truncating it
    EXPECT_EQ(existing.ReadByte(), 5);
    existing.WriteByte(6);
    existing.Close();
    // The file was truncated to the single byte 5, and mode 3 read it and wrote 6 after it.
    EXPECT_EQ(OvTempDir::ReadBytes(existing.GetPath()), (std::vector<std::uint8_t>{5, 6}));
}

TEST(OvFile, ClosedFileRefusesEveryOperation)
{
    OvFile file;
    std::uint8_t byte = 0;
    // Every operation, Close included, raises errNotOpen on an object that was never opened.
    ExpectError([&] { file.Close(); }, errNotOpen);
    ExpectError([&] { file.Read(&byte, 1); }, errNotOpen);
    ExpectError([&] { file.Write(&byte, 1); }, errNotOpen);
    ExpectError([&] { file.Tell(); }, errNotOpen);
    ExpectError([&] { file.Seek(OvFile::SeekBegin, 0); }, errNotOpen);
    ExpectError([&] { file.Size(); }, errNotOpen);
}

// Reads and moves on both sides of the edges of the read-ahead block (64 KiB): every answer is the
// one that reading the descriptor directly gives.
TEST(OvFile, ReadingAheadKeepsBytesPositionsAndTheEndOfFile)
{
    OvTempDir dir;
    std::vector<std::uint8_t> bytes(200000);
    // The i / 256 term shifts the pattern every 256 bytes, so a read from a wrong offset does not
    // match by chance.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    OvFile file;
    file.SetPath(dir.WriteBytes("large.bin", bytes));
    file.Open(1, 1, 0);
    std::size_t at = 0;
    // Reads count bytes and checks the result against what is left from at, the bytes against the
    // source, and Tell against the new position.
    const auto expectRead = [&](std::uint32_t count) {
        std::vector<std::uint8_t> got(count);
        const std::uint32_t expected = static_cast<std::uint32_t>(std::min<std::size_t>(count, bytes.size() - at));
        ASSERT_EQ(file.Read(got.data(), count), expected) << "at " << at;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            << "at " << at;
        at += expected;
        EXPECT_EQ(file.Tell(), at);
    };
    // Seeks and works out the expected position from the same origin, so at keeps mirroring the
    // file's position.
    const auto seek = [&](int origin, std::int32_t offset) {
        file.Seek(origin, offset);
        const std::size_t base = origin == OvFile::SeekBegin ? 0 : (origin == OvFile::SeekEnd ? bytes.size() : at);
        at = static_cast<std::size_t>(static_cast<std::int64_t>(base) + offset);
        EXPECT_EQ(file.Tell(), at);
    };
    EXPECT_EQ(file.ReadByte(), bytes[0]);
    ++at;
    expectRead(300);
    // Positions so far: 1 after ReadByte, 301 after the read, then 1301 and 801 after these two
    // seeks.
    seek(OvFile::SeekCurrent, 1000);    // inside the block read ahead
    seek(OvFile::SeekCurrent, -500);
    // 801 + 65000 = 65801, which passes the 65536-byte edge.
    expectRead(65000);                  // across the block's end
    seek(OvFile::SeekCurrent, 70000);   // beyond it
    // At 135801 only 64199 bytes are left, so this read is short and ends at 200000.
    expectRead(100000);                 // larger than a block
    seek(OvFile::SeekBegin, 65530);
    expectRead(20);
    // After reading 20 bytes from 65530 the position is 65550, so this goes back to 0.
    seek(OvFile::SeekCurrent, -65550);  // before the block, back to 0
    expectRead(5);
    {
        OvFile copy = file;  // shares the position and what was read ahead
        EXPECT_EQ(copy.ReadByte(), bytes[5]);
    }
    ++at;
    // The copy's read moved the shared position to 6, so this reads byte 6 and not byte 5.
    EXPECT_EQ(file.ReadByte(), bytes[6]);
    ++at;
    // At position 7 a move of -100 would land before the start: errBadValue is raised and the
    // position stays at 7.
    ExpectError([&] { file.Seek(OvFile::SeekCurrent, -100); }, errBadValue);
    EXPECT_EQ(file.Tell(), at);
    // 199990 leaves ten bytes, so the fifty-byte read returns ten.
    seek(OvFile::SeekEnd, -10);
    expectRead(50);  // short: only ten bytes are left
    std::uint8_t byte = 0;
    ExpectError([&] { file.Read(&byte, 1); }, errEndOfFile);
    file.Close();
}

TEST(OvFile, AdoptedDescriptorIsSharedByCopiesAndClosedOnlyOnRequest)
{
    OvTempDir dir;
    const std::string path = dir.WriteBytes("shared.bin", {1, 2, 3});
    // The descriptor is opened outside OvFile, so the test can check afterwards whether it is
    // still open.
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    {
        OvFile file;
        // A nonzero third argument is adopted as the descriptor; with a second argument of 0,
        // Close leaves it open.
        file.Open(1, 0, descriptor);  // no path needed for a given descriptor
        {
            OvFile copy = file;
            EXPECT_EQ(copy.ReadByte(), 1);
        }
        EXPECT_EQ(file.ReadByte(), 2);  // the copy moved the shared position
        file.Close();
    }
    // lseek still succeeds and reports 2, the two bytes taken through the object and its copy.
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 2);  // still open
    OvFile owner;
    // With a second argument of 1, Close also closes the adopted descriptor, so lseek then fails
    // with EBADF.
    owner.Open(1, 1, descriptor);
    owner.Close();
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(OvFile, RuntimeFailuresCarryTheirCodeAndErrorNumber)
{
    // Writes to /dev/full fail with ENOSPC, which surfaces as errDiskFull.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    OvFile full;
    full.SetPath("/dev/full");
    full.Open(2, 1, 0);
    const std::uint8_t data[4] = {};
    const auto diskFull = ErrorOf([&] { full.Write(data, 4); });
    ASSERT_TRUE(diskFull.has_value());
    EXPECT_EQ(diskFull->GetCode(), errDiskFull);
    EXPECT_EQ(diskFull->GetSubCode(), static_cast<std::uint32_t>(ENOSPC));
    full.Close();

    OvFile stale;
    // Open accepts the number without checking it, so the failures show up in the operations
    // below.
    stale.Open(3, 1, 100000);  // a descriptor number nothing has open
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { stale.WriteByte(1); }, [&] { stale.Tell(); }, [&] { stale.Size(); }, [&] { stale.Close(); }}) {
        // Each operation, Close included, raises errBadHandle and keeps EBADF as the sub-code.
        const auto error = ErrorOf(action);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->GetCode(), errBadHandle);
        EXPECT_EQ(error->GetSubCode(), static_cast<std::uint32_t>(EBADF));
    }
    EXPECT_EQ(stale.IsOpen(), 0);  // the failed close still ends the open state
}

TEST(OvFile, ReadingOpensRegularFilesOnlyAndNeverWaits)
{
    // A FIFO without a writer would block an ordinary open for good; a device is not opened at all.
    OvTempDir folder;
    const std::string fifo = folder.Path("fifo.gif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, folder.Path("link-to-fifo.gif"));
    std::filesystem::create_directory(folder.Path("folder.gif"));
    // A FIFO, a symbolic link to one, a directory and a device are each refused with errWrongMode
    // and leave the object closed.
    for (const std::string& name : {fifo, folder.Path("link-to-fifo.gif"), folder.Path("folder.gif"), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        OvFile file;
        file.SetPath(name);
        ExpectError([&] { file.Open(OvFile::ModeRead, 1, 0); }, errWrongMode);
        EXPECT_EQ(file.IsOpen(), 0);
    }
}

TEST(OvFile, FailedReadIsBadHandle)
{
    OvFile stale;
    // The read on the stale descriptor is mapped to errBadHandle, as the other operations are.
    stale.Open(1, 0, 100000);
    std::uint8_t byte = 0;
    ExpectError([&] { stale.Read(&byte, 1); }, errBadHandle);
}

// One errno value with the code it becomes when Open fails and the code any other operation
// raises.
struct ErrorNumberCase {
    int number;
    OvError afterOpen;
    OvError afterOther;
};

TEST(OvFile, ErrorNumberTables)
{
    // The same number can map differently: ENOENT is errFileNotFound at Open but errNoEntry
    // elsewhere, and EEXIST and EINVAL are errWrongMode at Open. Zero and unlisted numbers such as
    // EIO and EPERM become errGeneral in both tables.
    const ErrorNumberCase cases[] = {
        {ENOENT, errFileNotFound, errNoEntry},   {E2BIG, errGeneral, errBadValue},
        {EBADF, errGeneral, errBadHandle},       {EAGAIN, errGeneral, errTooManyOpen},
        {ENOMEM, errGeneral, errOutOfMemory},    {EACCES, errAccessDenied, errAccessMode},
        {EEXIST, errWrongMode, errFileExists},   {EXDEV, errGeneral, errCrossDevice},
        {EINVAL, errWrongMode, errBadValue},     {EMFILE, errTooManyOpen, errTooManyOpen},
        {ENOSPC, errGeneral, errDiskFull},       {ERANGE, errGeneral, errOutOfRange},
        {EIO, errGeneral, errGeneral},           {EPERM, errGeneral, errGeneral},
        {0, errGeneral, errGeneral},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OvFile::MapOpenErrorNumber(c.number), c.afterOpen) << "errno " << c.number;
        EXPECT_EQ(OvFile::MapErrorNumber(c.number), c.afterOther) << "errno " << c.number;
    }
}

}  // namespace
