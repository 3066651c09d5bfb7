#include "PTOptRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"

// A failed system call, reported as the file layer reports it: its code for the error number, and the
// number itself as subcode.
#define PTOPT_SYSTEM_ERROR(number) \
    OvErrorCode(OvFile::MapErrorNumber(number), static_cast<std::uint32_t>(number), OvSourceName(__FILE__), __LINE__)

namespace {

class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int handle) : handle(handle) {}
    ~ScopedDescriptor()
    {
        if (handle >= 0) ::close(handle);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    int Get() const { return handle; }

private:
    int handle;
};

// The file a name finally designates: symbolic links are followed so that the link itself is kept.
// A name that does not exist yet stands for itself.
std::string ResolveTarget(const char* fileName)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName, nullptr), &std::free);
    if (resolved) return resolved.get();
    const int realpathError = errno;
    struct stat entry {};
    if (realpathError == ENOENT && ::lstat(fileName, &entry) != 0) return fileName;
    throw PTOPT_SYSTEM_ERROR(realpathError);
}

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The template of the temporary file beside targetPath: a hidden name made of the target's, cut short
// where needed so that the whole name stays within the longest one a folder takes (the target's own
// name may be that long already). The cut falls between characters, never inside one of UTF-8.
std::string TemporaryPattern(const std::string& targetPath)
{
    static constexpr const char* kPrefix = ".";
    static constexpr const char* kSuffix = ".varivez-XXXXXX";
    std::string name = BaseNameOf(targetPath);
    const std::size_t room = NAME_MAX - std::char_traits<char>::length(kPrefix) - std::char_traits<char>::length(kSuffix);
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return FolderOf(targetPath) + "/" + kPrefix + name + kSuffix;
}

// Mode bits a newly created file would get from the process. The mask can only be read by setting
// it, so it is read once: two threads reading it at the same time could leave it at 0.
mode_t NewFileMode()
{
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return 0666 & ~mask;
}

// 0 on success, otherwise the error number.
int ReadAll(int handle, std::vector<std::uint8_t>& bytes)
{
    struct stat status {};
    if (::fstat(handle, &status) != 0) return errno;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// Makes the file hold exactly bytes; 0 on success, otherwise the error number.
int OverwriteAll(int handle, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        done += static_cast<std::size_t>(put);
    }
    if (::ftruncate(handle, static_cast<off_t>(bytes.size())) != 0) return errno;
    return ::fsync(handle) != 0 ? errno : 0;
}

// Makes the rename itself durable; a folder that cannot be synced leaves the rename as done.
void SyncFolder(const std::string& folder)
{
    const ScopedDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.Get() >= 0) ::fsync(handle.Get());
}

}  // namespace

PTOptFileStamp PTOptFileStamp::Of(const char* fileName)
{
    struct stat status {};
    if (::stat(fileName, &status) != 0) return {};
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool PTOptFileStamp::operator==(const PTOptFileStamp& other) const
{
    if (!exists || !other.exists) return exists == other.exists;
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

PTOptRewrite::PTOptRewrite(const char* fileName, const PTOptFileStamp* expected, Target target)
    : targetPath(target == Target::finalFile ? ResolveTarget(fileName) : fileName),
      checkTarget(expected != nullptr),
      followTarget(target == Target::finalFile)
{
    if (expected) expectedTarget = *expected;
    std::string pattern = TemporaryPattern(targetPath);
    tempHandle = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (tempHandle < 0) throw PTOPT_SYSTEM_ERROR(errno);
    tempPath = pattern;
}

PTOptRewrite::~PTOptRewrite()
{
    ::close(tempHandle);
    if (!committed) ::unlink(tempPath.c_str());
}

void PTOptRewrite::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(tempHandle, data, size);
        if (put < 0 && errno == EINTR) continue;
        // A write cut short by the file-size limit fails with EFBIG, as SIGXFSZ is ignored.
        if (put < 0) throw PTOPT_SYSTEM_ERROR(errno);
        if (put == 0) throw PTOPT_SYSTEM_ERROR(ENOSPC);
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

void PTOptRewrite::CheckTargetUnchanged() const
{
    // Checked as late as possible, right before the old version is given up.
    if (checkTarget && !(PTOptFileStamp::Of(targetPath.c_str()) == expectedTarget)) throw OV_ERROR(errGeneral);
}

void PTOptRewrite::Commit()
{
    struct stat target {};
    // A name target is looked at itself (lstat): a link planted there is replaced, never followed.
    const bool targetExists = (followTarget ? ::stat(targetPath.c_str(), &target) : ::lstat(targetPath.c_str(), &target)) == 0;
    if (followTarget && targetExists && target.st_nlink > 1) {
        CommitInPlace();
        return;
    }
    CommitByRename(targetExists && S_ISREG(target.st_mode) ? &target : nullptr);
}

void PTOptRewrite::TakePermissionsOf(int sourceHandle)
{
    struct stat source {};
    if (::fstat(sourceHandle, &source) != 0) throw PTOPT_SYSTEM_ERROR(errno);
    sourcePermissions = source.st_mode & NewFileMode();
}

void PTOptRewrite::CommitByRename(const struct stat* target)
{
    if (target && !sourcePermissions) {
        // The owner can only be kept where the process may give files away; the bits are kept always.
        [[maybe_unused]] const int ownerKept = ::fchown(tempHandle, target->st_uid, target->st_gid);
    }
    const mode_t mode = sourcePermissions ? *sourcePermissions : target ? target->st_mode & 07777 : NewFileMode();
    if (::fchmod(tempHandle, mode) != 0) throw PTOPT_SYSTEM_ERROR(errno);
    if (::fsync(tempHandle) != 0) throw PTOPT_SYSTEM_ERROR(errno);
    CheckTargetUnchanged();
    if (::rename(tempPath.c_str(), targetPath.c_str()) != 0) throw PTOPT_SYSTEM_ERROR(errno);
    committed = true;
    SyncFolder(FolderOf(targetPath));
}

void PTOptRewrite::CommitInPlace()
{
    std::vector<std::uint8_t> newContent;
    if (const int error = ReadAll(tempHandle, newContent)) throw PTOPT_SYSTEM_ERROR(error);
    const ScopedDescriptor target(::open(targetPath.c_str(), O_RDWR | O_CLOEXEC));
    if (target.Get() < 0) throw PTOPT_SYSTEM_ERROR(errno);
    CheckTargetUnchanged();
    std::vector<std::uint8_t> oldContent;
    if (const int error = ReadAll(target.Get(), oldContent)) throw PTOPT_SYSTEM_ERROR(error);
    if (const int error = OverwriteAll(target.Get(), newContent)) {
        // Every link must keep a whole file: the old one, since the new one did not fit.
        OverwriteAll(target.Get(), oldContent);
        throw PTOPT_SYSTEM_ERROR(error);
    }
    ::unlink(tempPath.c_str());
    committed = true;
}
