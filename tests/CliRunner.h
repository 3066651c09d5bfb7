// Test support: runs the built varivez-cli as a separate process, as a user or a script would, with
// its preferences, totals and results log kept in temporary folders.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PrefSandbox.h"

struct CliRun {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Limits of one run's process.
struct CliLimits {
    std::optional<rlim_t> fileSize;  // bytes a file may grow to, as ulimit -f sets it
    // The process is killed after this long, so that a run that blocks ends as a failed run (status
    // -1) instead of holding up the tests; 0 for no limit.
    unsigned seconds = 0;
    // The program runs as a user would: a superuser gives up the power to read and search folders
    // whatever their permission bits say, where the system lets it be given up.
    bool permissionsBind = false;
};

// Folders of one run: work (the current folder of the process, where test files go), settings
// (both settings scopes) and log (the results log).
class CliSandbox {
public:
    std::filesystem::path Work() const { return work.path; }
    std::filesystem::path LogFile() const { return log.path / "PTRMLog.TXT"; }

    // A value as the settings store of one scope holds it after a run, or an empty string.
    QString Stored(const char* scope, const char* name) const
    {
        return Settings(scope).value(QStringLiteral("1.x/") + QString::fromLatin1(name)).toString();
    }
    void Store(const char* scope, const char* name, unsigned value) const
    {
        Settings(scope).setValue(QStringLiteral("1.x/") + QString::fromLatin1(name), value);
    }
    bool SettingsWritten() const { return !std::filesystem::is_empty(settings.path); }

    // Runs the command line; with terminal set, standard output is a pseudo terminal. Standard input
    // holds input.
    CliRun Run(const std::vector<std::string>& arguments, bool terminal = false, const CliLimits& limits = {},
               const std::string& input = {}) const
    {
        const std::filesystem::path inFile = log.path / "stdin", outFile = log.path / "stdout", errFile = log.path / "stderr";
        WriteFileBytes(inFile, input);
        int master = -1, slave = -1;
        if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
        const pid_t child = fork();
        if (child == 0) RunChild(arguments, open(inFile.c_str(), O_RDONLY), terminal ? slave : Create(outFile), Create(errFile), limits);
        CliRun run;
        if (terminal) {
            close(slave);
            run.out = Drain(master);
        }
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (!terminal) run.out = ReadFileBytes(outFile);
        run.err = ReadFileBytes(errFile);
        for (const std::filesystem::path& file : {inFile, outFile, errFile}) std::filesystem::remove(file);
        return run;
    }

private:
    QSettings Settings(const char* scope) const
    {
        return QSettings(QString::fromStdString((settings.path / scope / "Vevezu" / "Varivez.conf").string()),
                         QSettings::IniFormat);
    }

    static int Create(const std::filesystem::path& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }

    // Reads a pseudo terminal until its last writer is gone (EIO), so the child never blocks on it.
    static std::string Drain(int master)
    {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        close(master);
        return text;
    }

    [[noreturn]] void RunChild(const std::vector<std::string>& arguments, int in, int out, int err, const CliLimits& limits) const
    {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (limits.fileSize) {
            const rlimit fileSize{*limits.fileSize, *limits.fileSize};
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(127);
        }
        alarm(limits.seconds);
        if (limits.permissionsBind) {
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
        }
        setenv("VARIVEZ_SETTINGS_DIR", settings.path.c_str(), 1);
        setenv("VARIVEZ_LOG_DIR", log.path.c_str(), 1);
        if (chdir(work.path.c_str()) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(VARIVEZ_CLI_PATH)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(VARIVEZ_CLI_PATH, argv.data());
        _exit(127);
    }

    TempFolder work, settings, log;
};
