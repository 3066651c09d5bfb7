// PTOptRewrite: replaces a file only from a complete new version written beside it, so that a failed
// or interrupted write never leaves a truncated or missing file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One version of a file as found on disk: replacing, rewriting or removing the file changes it.
struct PTOptFileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    // The file that fileName finally names, as it is now.
    static PTOptFileStamp Of(const char* fileName);
    bool operator==(const PTOptFileStamp& other) const;
};

// Usage: construct for the file to replace, write the new content with Write (or through
// TempHandle()), then Commit(). Destroying the object before a successful Commit removes the
// temporary file, so no failure leaves one behind.
class PTOptRewrite {
public:
    // What the name given to replace stands for.
    enum class Target {
        // The file the name finally designates: a symbolic link is followed, so that the link stays a
        // link, and a file with several hard links is overwritten in place, so that every link sees
        // the new content. For the files the user named.
        finalFile,
        // The name itself: whatever stands there (a symbolic link, a file with other hard links, a
        // special file) is replaced by the new file, and nothing it leads to is opened or changed.
        // For names the program makes up, where someone who can write the folder may have planted
        // a link to a file of theirs or of the system.
        name,
    };

    // Creates an empty temporary file in the folder of the target, new and never through a link
    // (it is created exclusively), and keeps it open. Errors are thrown as OvErrorCode with the file
    // layer's code for the system's error number as code and that number as subcode. With expected,
    // Commit replaces only that version of the file: the new content was made from it, and a file
    // replaced, rewritten or removed by someone else since then is theirs to keep.
    explicit PTOptRewrite(const char* fileName, const PTOptFileStamp* expected = nullptr,
                          Target target = Target::finalFile);
    ~PTOptRewrite();
    PTOptRewrite(const PTOptRewrite&) = delete;
    PTOptRewrite& operator=(const PTOptRewrite&) = delete;

    const std::string& TempPath() const { return tempPath; }
    const std::string& TargetPath() const { return targetPath; }
    // The temporary file, open for writing. It stays owned by this object: it is written through
    // this descriptor, never reopened by its name, which someone else could have swapped.
    int TempHandle() const { return tempHandle; }

    // Appends bytes to the temporary file; errors are thrown as by the constructor.
    void Write(const std::uint8_t* data, std::size_t size);

    // For a copy of the open file source (a backup): the new file gets a new file's permission bits
    // limited to those source has, and stays the process's own, whatever file it replaces; so a
    // copy of a private file is not readable by others, nor given to whoever owned the old copy.
    void TakePermissionsOf(int sourceHandle);

    // Puts the completed temporary file in the target's place. A target with one link (and, for a
    // name target, whatever stands at the name) is replaced by renaming the temporary file over it;
    // a regular file replaced so passes on its permission bits (and owner, where the process may set
    // it). A final-file target with several hard links is overwritten in place from the temporary
    // file, so every link sees the new content; should that copy fail, the old content is written
    // back before the error is passed on. A target that is no longer the expected version is left as
    // it is, and errGeneral is thrown.
    void Commit();

private:
    void CheckTargetUnchanged() const;

    // target is the replaced file's status, null when there is no regular file to take it from.
    void CommitByRename(const struct stat* target);
    void CommitInPlace();

    std::string targetPath;
    std::string tempPath;
    int tempHandle = -1;
    bool committed = false;
    // The permission bits a copy takes from its source (TakePermissionsOf).
    std::optional<mode_t> sourcePermissions;
    bool checkTarget = false;
    bool followTarget = true;
    PTOptFileStamp expectedTarget;
};
