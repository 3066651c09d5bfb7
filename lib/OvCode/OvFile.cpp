#include "OvCode/OvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <limits>

// The file layer's errors carry the runtime-library error number as their sub-code.
#define OV_FILE_ERROR(code, number) \
    OvErrorCode((code), static_cast<std::uint32_t>(number), OvSourceName(__FILE__), __LINE__)

namespace {

#ifdef O_BINARY
constexpr int kBinaryFlag = O_BINARY;
#else
constexpr int kBinaryFlag = 0;  // POSIX files have no text mode
#endif

// Large enough that the sub-blocks of a GIF stream are read a few hundred at a time.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

// A new file may be written by everybody the process's umask allows.
constexpr mode_t kNewFilePermissions = 0666;

// A signal arriving during a call is not a failure of the file; the call is made again.
template <typename Call>
auto RetryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Positions and lengths are 32-bit in this library; a larger file cannot be described.
std::uint32_t CheckedPosition(off_t position)
{
    if (position > static_cast<off_t>(std::numeric_limits<std::uint32_t>::max()))
        throw OV_FILE_ERROR(errOutOfRange, EOVERFLOW);
    return static_cast<std::uint32_t>(position);
}

}  // namespace

OvError OvFile::MapOpenErrorNumber(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return errFileNotFound;
    case EACCES: return errAccessDenied;
    case EEXIST:
    case EINVAL: return errWrongMode;
    case EMFILE: return errTooManyOpen;
    default: return errGeneral;
    }
}

OvError OvFile::MapErrorNumber(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return errNoEntry;
    case E2BIG: return errBadValue;
    case EBADF: return errBadHandle;
    case EAGAIN: return errTooManyOpen;
    case ENOMEM: return errOutOfMemory;
    case EACCES: return errAccessMode;
    case EEXIST: return errFileExists;
    case EXDEV: return errCrossDevice;
    case EINVAL: return errBadValue;
    case EMFILE: return errTooManyOpen;
    case ENOSPC: return errDiskFull;
    case ERANGE: return errOutOfRange;
    default: return errGeneral;
    }
}

bool OvFile::IsCountingSink() const
{
    return (mode & ModeCount) != 0 && (mode & ModeWrite) != 0;
}

void OvFile::RequireOpen() const
{
    if (!isOpen) throw OV_ERROR(errNotOpen);
}

void OvFile::RequireMode(std::uint16_t flag) const
{
    RequireOpen();
    if ((mode & flag) == 0) throw OV_ERROR(errWrongMode);
}

void OvFile::Open(std::uint16_t openMode, std::uint8_t closeOnClose, std::int32_t openHandle)
{
    bytesWritten = 0;
    keptBytes.clear();
    // A real descriptor still open here would be lost (never closed) if it were replaced, so a
    // second Open of a real file is refused even when it asks for a counting sink.
    if (isOpen && !IsCountingSink()) throw OV_ERROR(errAlreadyOpen);
    if ((openMode & ModeCount) != 0 && (openMode & ModeWrite) != 0) {
        mode = openMode;
        isOpen = 1;
        return;
    }
    if (!isSet && openHandle == 0) throw OV_ERROR(errNoFileName);
    if (isOpen) throw OV_ERROR(errAlreadyOpen);
    handle = openHandle != 0 ? openHandle : OpenPath(openMode);
    mode = openMode;
    // Reading ahead is safe only when nothing is written through the same descriptor.
    readAhead = openMode == ModeRead ? std::make_shared<ReadAhead>() : nullptr;
    closeHandle = closeOnClose;
    isOpen = 1;
}

std::int32_t OvFile::OpenPath(std::uint16_t openMode) const
{
    int flags = kBinaryFlag | O_CLOEXEC;
    switch (openMode) {
    case ModeRead: return OpenForReading();
    case ModeWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case ModeRead | ModeWrite: flags |= O_RDWR; break;
    default: throw OV_ERROR(errAccessMode);
    }
    const int descriptor = RetryInterrupted([&] { return ::open(path.c_str(), flags, kNewFilePermissions); });
    if (descriptor < 0) throw OV_FILE_ERROR(MapOpenErrorNumber(errno), errno);
    return descriptor;
}

// Only a regular file is read. A FIFO would block the open or the first read until someone writes
// to it, and opening a device can have effects of its own, so neither is opened: the name is looked
// at first, and the open itself does not block either, in case the name was given to a FIFO in
// between; what was opened is checked again.
std::int32_t OvFile::OpenForReading() const
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) throw OV_ERROR(errWrongMode);
    const int descriptor =
        RetryInterrupted([&] { return ::open(path.c_str(), kBinaryFlag | O_CLOEXEC | O_RDONLY | O_NONBLOCK); });
    if (descriptor < 0) throw OV_FILE_ERROR(MapOpenErrorNumber(errno), errno);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw OV_ERROR(errWrongMode);
    }
    return descriptor;
}

void OvFile::Close()
{
    RequireOpen();
    // POSIX releases the descriptor even when close reports an error, so the file counts as
    // closed either way; keeping it open would let a later Close hit a reused descriptor.
    isOpen = 0;
    if (IsCountingSink()) return;
    // An adopted descriptor stays in use after us: it is put back where reading stopped. The
    // position was reached by reading, so moving back to it cannot fail.
    if (!closeHandle && readAhead && readAhead->Unread() > 0)
        ::lseek(handle, -static_cast<off_t>(readAhead->Unread()), SEEK_CUR);
    DropReadAhead();
    readAhead.reset();
    if (!closeHandle) return;
    if (::close(handle) != 0 && errno != EINTR) throw OV_FILE_ERROR(MapErrorNumber(errno), errno);
}

std::uint32_t OvFile::Read(void* buffer, std::uint32_t count)
{
    RequireMode(ModeRead);
    if (count == 0) return 0;
    if (!readAhead) return ReadDescriptor(buffer, count, 0);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t taken = TakeReadAhead(bytes, count);
    if (taken == count) return count;
    // A request larger than the read-ahead block goes to the descriptor directly.
    if (count - taken >= kReadAheadBytes) return ReadDescriptor(bytes + taken, count - taken, taken);
    ReadAhead& ahead = *readAhead;
    ahead.bytes.resize(kReadAheadBytes);
    ahead.begin = 0;
    ahead.end = ReadDescriptor(ahead.bytes.data(), kReadAheadBytes, taken) - taken;
    return taken + TakeReadAhead(bytes + taken, count - taken);
}

std::uint32_t OvFile::TakeReadAhead(std::uint8_t* buffer, std::uint32_t count)
{
    ReadAhead& ahead = *readAhead;
    const auto taken = static_cast<std::uint32_t>(std::min<std::size_t>(count, ahead.Unread()));
    if (taken == 0) return 0;  // nothing read ahead yet: there may be no block to copy from
    std::memcpy(buffer, ahead.bytes.data() + ahead.begin, taken);
    ahead.begin += taken;
    return taken;
}

// One read of the descriptor; returns alreadyTaken plus what it read. The end of the file is an
// error only when the whole request, including what was already taken, found no byte at all.
std::uint32_t OvFile::ReadDescriptor(void* buffer, std::uint32_t count, std::uint32_t alreadyTaken)
{
    const ssize_t got = RetryInterrupted([&] { return ::read(handle, buffer, count); });
    if (got < 0) throw OV_FILE_ERROR(errBadHandle, errno);
    if (got == 0 && alreadyTaken == 0) throw OV_ERROR(errEndOfFile);
    return alreadyTaken + static_cast<std::uint32_t>(got);
}

void OvFile::DropReadAhead()
{
    if (readAhead) readAhead->begin = readAhead->end = 0;
}

// A move that stays inside the bytes read ahead needs no system call.
bool OvFile::SeekWithinReadAhead(int origin, std::int32_t offset)
{
    if (!readAhead || origin != SeekCurrent) return false;
    ReadAhead& ahead = *readAhead;
    const auto target = static_cast<std::int64_t>(ahead.begin) + offset;
    if (target < 0 || target > static_cast<std::int64_t>(ahead.end)) return false;
    ahead.begin = static_cast<std::size_t>(target);
    return true;
}

void OvFile::Write(const void* buffer, std::uint32_t count)
{
    RequireMode(ModeWrite);
    bytesWritten += count;
    if (IsCountingSink()) {
        if ((mode & ModeKeep) != 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            keptBytes.insert(keptBytes.end(), bytes, bytes + count);
        }
        return;
    }
    // POSIX may take part of a block and report why the rest failed only on the next call, so
    // the remainder is offered again until it is taken or the call fails with its reason.
    const auto* bytes = static_cast<const std::byte*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        const ssize_t put = RetryInterrupted([&] { return ::write(handle, bytes, left); });
        if (put < 0) throw OV_FILE_ERROR(MapErrorNumber(errno), errno);
        if (put == 0) throw OV_FILE_ERROR(errDiskFull, ENOSPC);
        bytes += put;
        left -= static_cast<std::size_t>(put);
    }
}

std::uint8_t OvFile::ReadByte()
{
    std::uint8_t value = 0;
    Read(&value, 1);
    return value;
}

std::uint16_t OvFile::ReadWord()
{
    // Zeroed, so a word cut short by the end of the file has a defined high byte.
    std::uint8_t bytes[2] = {0, 0};
    Read(bytes, 2);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void OvFile::WriteByte(std::uint8_t value)
{
    Write(&value, 1);
}

void OvFile::WriteWord(std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    Write(bytes, 2);
}

std::uint32_t OvFile::Tell()
{
    RequireOpen();
    // A counting sink stands at the end of what was written to it.
    if (IsCountingSink()) return bytesWritten;
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) throw OV_FILE_ERROR(MapErrorNumber(errno), errno);
    return CheckedPosition(position - static_cast<off_t>(readAhead ? readAhead->Unread() : 0));
}

void OvFile::Seek(int origin, std::int32_t offset)
{
    RequireOpen();
    int whence = SEEK_SET;
    switch (origin) {
    case SeekBegin: whence = SEEK_SET; break;
    case SeekCurrent: whence = SEEK_CUR; break;
    case SeekEnd: whence = SEEK_END; break;
    default: throw OV_ERROR(errBadValue);
    }
    // A counting sink has no position to move; the engine never seeks in one.
    if (IsCountingSink()) throw OV_ERROR(errWrongMode);
    if (SeekWithinReadAhead(origin, offset)) return;
    // The descriptor stands past the unread bytes; a relative move counts from where reading stopped.
    const off_t unread = readAhead ? static_cast<off_t>(readAhead->Unread()) : 0;
    const off_t distance = origin == SeekCurrent ? static_cast<off_t>(offset) - unread : offset;
    if (::lseek(handle, distance, whence) < 0) throw OV_FILE_ERROR(MapErrorNumber(errno), errno);
    DropReadAhead();
}

std::uint32_t OvFile::Size()
{
    // The count and the mode of a counting sink stay readable after Close, until the next Open.
    if (IsCountingSink()) return bytesWritten;
    RequireOpen();
    struct stat status {};
    if (::fstat(handle, &status) != 0) throw OV_FILE_ERROR(MapErrorNumber(errno), errno);
    return CheckedPosition(status.st_size);
}
