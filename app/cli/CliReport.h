// CliReport: the console output of varivez-cli: one line per GIF file, a progress bar on a
// terminal, the summary and the exit status. Names are printed escaped (see PrintableName), so that
// every line stays one line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/MizerShell.h"

class CliReport {
public:
    // out receives the file lines and the summary; the progress bar is drawn there only when
    // showProgress is set (out is a terminal), so redirected output stays one line per file.
    CliReport(std::FILE* out, bool showProgress, bool dryRun);

    // A named path, or a folder below one, that queued nothing, and why.
    void PathNotQueued(const std::string& path, const std::string& reason);
    // Something about a named path the user may have missed; not a failure.
    void PathNote(const std::string& path, const std::string& note);
    // How many GIF files the run will look at, for the progress bar.
    void Start(std::size_t gifFiles);
    // A GIF file is being worked on; the bar shows its (shortened) name.
    void FileStarted(const std::string& shownName);
    // note: added to the file's line, such as where its result was written.
    void FileDone(const MizerFileOutcome& outcome, const std::string& note = {});
    // The run stopped on a request to cancel before every file was done.
    void Cancelled();
    void PrintSummary();

    // 0 when every GIF file was read, 1 otherwise.
    int ExitStatus() const;

private:
    std::string OutcomeLine(const MizerFileOutcome& outcome) const;
    void PrintLine(const std::string& line);
    void DrawProgress();
    void ClearProgress();

    std::FILE* out;
    bool showProgress;
    bool dryRun;
    bool progressShown = false;
    bool cancelled = false;
    std::string currentName;
    std::size_t gifFiles = 0;
    std::size_t done = 0;
    std::size_t smaller = 0;
    std::size_t unchanged = 0;
    std::size_t leftAlone = 0;
    std::size_t pathsNotQueued = 0;
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesSaved = 0;
};

// Why a file was left alone, in words, from the error that stopped it.
std::string DescribeFailure(const OvErrorCode& error);
