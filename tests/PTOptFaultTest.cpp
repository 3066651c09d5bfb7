// Failing disks and files that change under the engine: whatever goes wrong while the driver has an
// optimized file written (the file-size limit is reached halfway, the folder is read-only, the file is
// deleted or replaced between load and write, the backup cannot be written), the file on disk is
// byte for byte what it was, no temporary file is left beside it, and the batch goes on with the next
// file, which is optimized as usual.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OvTempDir.h"
#include "PTOpt.h"
#include "PTOptHost.h"
#include "PTOptTestSupport.h"
#include "PrefSandbox.h"
#include "QuietShell.h"
#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"
#include "app/MizerEngine.h"

namespace {

// The engine behind the driver with the driver's own backup, and a hook that runs right after it: the
// file has been loaded and measured then, and is about to be written.
class HookedEngine : public MizerEngine, private PTOptHost {
public:
    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override
    {
        return engine.OptimizeGIFFile(fileName, fileSize);
    }

    std::function<void(const std::string&)> afterBackup;

private:
    void MakeBackup(const char* fileName) override
    {
        ::MakeBackup(fileName);
        if (afterBackup) afterBackup(fileName);
    }
    bool ReadNumber(const char* name, std::uint32_t& value) override
    {
        return TheMizerBrain()->Prefs().ReadNumber(name, value);
    }

    PTOpt engine{*this};
};

// A square image of four colors in a pattern that compresses poorly, with a long comment: the engine
// always finds a smaller stream (the comment goes), whose size grows with the side.
std::unique_ptr<OvAnimation> ShrinkableImage(std::uint32_t side)
{
    const OvColorTable table = TableOf({{200, 0, 0}, {0, 0, 200}, {0, 200, 0}, {250, 250, 250}});
    std::vector<std::uint8_t> pixels(side * side);
    std::uint32_t state = 12345;
    for (std::uint8_t& pixel : pixels) {
        state = state * 1103515245u + 12345u;
        pixel = std::uint8_t((state >> 16) % 4);
    }
    auto animation = MakeAnimation(side, side, {FrameSpec{.width = side, .height = side, .pixels = pixels, .table = table}},
                                   &table);
    AddComment(*animation, std::string(3000, 'c'));
    return animation;
}

void WriteBytesTo(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes away the process's power to ignore file permissions, so that a superuser meets a read-only
// folder as anyone else does; false when the system does not allow it.
bool DropPermissionOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr int kChildCannotFail = 77;

class PTOptFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(program.path / "prog");
        std::filesystem::create_directory(work.path / "failing");
        std::filesystem::create_directory(work.path / "fine");
        SetPref("LOG", 0);
        failing = WriteImage("failing/a.gif", 48);
        fine = WriteImage("fine/b.gif", 4);
        failingBefore = OvTempDir::ReadBytes(failing);
        fineBefore = OvTempDir::ReadBytes(fine);
    }

    std::string WriteImage(const std::string& name, std::uint32_t side)
    {
        const std::string path = (work.path / name).string();
        WriteGIFAnimation(path.c_str(), *ShrinkableImage(side), OvColor{});
        return path;
    }

    // The size the engine would give the file.
    static std::uint32_t MeasuredSize(const std::string& path)
    {
        RecordingHost host;
        PTOpt measuring(host, {.dryRun = true});
        return measuring.OptimizeGIFFile(path.c_str(), std::uint32_t(std::filesystem::file_size(path)));
    }

    void SetPref(const char* name, std::uint32_t value) { ASSERT_TRUE(prefs.WriteNumber(name, value)); }

    // The failing file first, then the fine one, in one batch of the driver.
    void RunBatch()
    {
        MizerBrain brain(prefs, engine, shell, program.Prefix() + "prog/");
        PublishMizerBrain(&brain);
        brain.AddFile(failing.c_str());
        brain.AddFile(fine.c_str());
        brain.RunBatch();
        PublishMizerBrain(nullptr);
    }

    // The batch in a child process that first runs breakDisk; returns the child's exit status, or
    // kChildCannotFail when breakDisk returned false (the fault cannot be staged here).
    int RunBatchInChild(const std::function<bool()>& breakDisk)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (!breakDisk()) ::_exit(kChildCannotFail);
            RunBatch();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The failing file is untouched and alone in its folder (beside its backup when one was made);
    // the fine file became smaller and reads back.
    void ExpectOnlyTheFaultyWriteFailed(const std::vector<std::string>& failingFolder)
    {
        EXPECT_EQ(OvTempDir::ReadBytes(failing), failingBefore);
        EXPECT_EQ(NamesIn(work.path / "failing"), failingFolder);
        EXPECT_LT(std::filesystem::file_size(fine), fineBefore.size());
        EXPECT_NE(LoadGIFAnimation(fine.c_str()), nullptr);
    }

    PrefSandbox sandbox;
    TempFolder program;
    TempFolder work;
    WnPref prefs{VarivezKeyPath()};
    QuietShell shell;
    HookedEngine engine;
    std::string failing;
    std::string fine;
    std::vector<std::uint8_t> failingBefore;
    std::vector<std::uint8_t> fineBefore;
};

}  // namespace

TEST_F(PTOptFaultTest, FileSizeLimitReachedHalfwayThroughTheWrite)
{
    // The optimized failing file needs more than the limit, the fine one less. No backup, so that the
    // limit meets the new stream itself and not the copy of the old one.
    SetPref("BACKUP", 0);
    const rlim_t limit = MeasuredSize(failing) / 2;
    ASSERT_GT(limit, MeasuredSize(fine));
    const int status = RunBatchInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSizeLimit{limit, RLIM_INFINITY};
        return ::setrlimit(RLIMIT_FSIZE, &fileSizeLimit) == 0;
    });
    ASSERT_EQ(status, 0);
    ExpectOnlyTheFaultyWriteFailed({"a.gif"});
}

TEST_F(PTOptFaultTest, ReadOnlyFolder)
{
    SetPref("BACKUP", 0);
    const std::filesystem::path folder = work.path / "failing";
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const int status = RunBatchInChild([&] {
        if (!DropPermissionOverride()) return false;
        // Where even that does not make the folder read-only, the fault cannot be staged.
        const std::string probe = (folder / "probe").string();
        if (::mkdir(probe.c_str(), 0700) != 0) return true;
        ::rmdir(probe.c_str());
        return false;
    });
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (status == kChildCannotFail) GTEST_SKIP() << "a read-only folder cannot be staged here";
    ASSERT_EQ(status, 0);
    ExpectOnlyTheFaultyWriteFailed({"a.gif"});
}

TEST_F(PTOptFaultTest, BackupCannotBeWritten)
{
    // A folder stands where the backup would go; replacing old backups is on, so it must be written.
    SetPref("OBACK", 1);
    std::filesystem::create_directory(failing + ".BAK");
    RunBatch();
    ExpectOnlyTheFaultyWriteFailed({"a.gif", "a.gif.BAK"});
    EXPECT_TRUE(std::filesystem::is_directory(failing + ".BAK"));
}

TEST_F(PTOptFaultTest, FileChangedBetweenLoadAndWriteIsLeftToWhoeverChangedIt)
{
    const std::vector<std::uint8_t> replacement{'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
        std::optional<std::vector<std::uint8_t>> expected;  // none: the file stays deleted
    } cases[] = {
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, std::nullopt},
        {"replaced by a renamed file",
         [&](const std::string& path) {
             WriteBytesTo(path + ".incoming", replacement);
             std::filesystem::rename(path + ".incoming", path);
         },
         replacement},
        {"rewritten in place", [&](const std::string& path) { WriteBytesTo(path, replacement); }, replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failing = WriteImage("failing/a.gif", 48);
        fine = WriteImage("fine/b.gif", 4);
        std::filesystem::remove(failing + ".BAK");
        std::filesystem::remove(fine + ".BAK");
        engine.afterBackup = [&](const std::string& path) {
            if (path == failing) c.change(path);
        };

        RunBatch();

        if (c.expected) {
            EXPECT_EQ(OvTempDir::ReadBytes(failing), *c.expected);
        } else {
            EXPECT_FALSE(std::filesystem::exists(failing));
        }
        // The backup holds the version that was loaded.
        EXPECT_EQ(OvTempDir::ReadBytes(failing + ".BAK"), failingBefore);
        const std::vector<std::string> withBackup{"a.gif", "a.gif.BAK"};
        EXPECT_EQ(NamesIn(work.path / "failing"), c.expected ? withBackup : std::vector<std::string>{"a.gif.BAK"});
        EXPECT_LT(std::filesystem::file_size(fine), fineBefore.size());
    }
}
