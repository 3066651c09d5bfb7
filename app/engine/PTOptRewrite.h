// PTOptRewrite: replaces a file only from a complete new version written beside it, so that a failed
// or interrupted write never leaves a truncated or missing file.
#pragma once

#include <sys/stat.h>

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

// Usage: construct for the file to replace, write the new content to TempPath(), then Commit().
// Destroying the object before a successful Commit removes the temporary file, so no failure leaves
// one behind.
class PTOptRewrite {
public:
    // Creates an empty temporary file in the folder of the file that fileName finally names (a
    // symbolic link is followed, so the link itself stays a link). Errors are thrown as OvErrorCode
    // with the file layer's code for the system's error number as code and that number as subcode.
    // With expected, Commit replaces only that version of the file: the new content was made from it,
    // and a file replaced, rewritten or removed by someone else since then is theirs to keep.
    explicit PTOptRewrite(const char* fileName, const PTOptFileStamp* expected = nullptr);
    ~PTOptRewrite();
    PTOptRewrite(const PTOptRewrite&) = delete;
    PTOptRewrite& operator=(const PTOptRewrite&) = delete;

    const std::string& TempPath() const { return tempPath; }
    const std::string& TargetPath() const { return targetPath; }

    // Puts the completed temporary file in the target's place. A target with one link is replaced by
    // renaming the temporary file over it, with the target's permission bits (and owner, where the
    // process may set it). A target with several hard links is overwritten in place from the
    // temporary file, so every link sees the new content; should that copy fail, the old content is
    // written back before the error is passed on. A target that is no longer the expected version is
    // left as it is, and errGeneral is thrown.
    void Commit();

private:
    void CheckTargetUnchanged() const;

    // target is the replaced file's status, null when there is no such file yet.
    void CommitByRename(int tempHandle, const struct stat* target);
    void CommitInPlace(int tempHandle);

    std::string targetPath;
    std::string tempPath;
    bool committed = false;
    bool checkTarget = false;
    PTOptFileStamp expectedTarget;
};
