// CliReport: the console output of varivez-cli: one line per GIF file, a progress bar on a
// terminal, the summary and the exit status. Names are printed escaped (see PrintableName), so that
// every line stays one line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/MizerShell.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliQuality.h"

// How the file lines and the summary are written.
enum class CliReportStyle {
    text,   // a sentence per line, for people
    json,   // a JSON object per line, for scripts; no progress bar
    quiet,  // only the lines of files left alone, on standard error; no summary, notes or bar
};

class CliReport {
public:
    // out receives the file lines and the summary; the progress bar is drawn there only when
    // showProgress is set (out is a terminal) and the style is text, so redirected output stays
    // one line per file.
    CliReport(std::FILE* out, bool showProgress, bool dryRun, CliReportStyle style = CliReportStyle::text);

    // A named path, or a folder below one, that queued nothing, and why.
    void PathNotQueued(const std::string& path, const std::string& reason);
    // Something about a named path the user may have missed; not a failure, so quiet leaves it out.
    void PathNote(const std::string& path, const std::string& note);
    // How many GIF files the run will look at, for the progress bar.
    void Start(std::size_t gifFiles);
    // A GIF file is being worked on; the bar shows its (shortened) name.
    void FileStarted(const std::string& shownName);
    // written: where the file's result went, when it went elsewhere; quality: what --quality found
    // of a file made smaller, a line under the file's line or a member of its object.
    void FileDone(const MizerFileOutcome& outcome, const std::optional<CliWritten>& written = std::nullopt,
                  const std::optional<CliQuality>& quality = std::nullopt);
    // The run stopped on a request to cancel before every file was done.
    void Cancelled();
    void PrintSummary();

    // 0 when every GIF file was read, 1 otherwise.
    int ExitStatus() const;

private:
    void Count(const MizerFileOutcome& outcome);
    std::string OutcomeLine(const MizerFileOutcome& outcome) const;
    std::string SummaryLine() const;
    std::string SummaryObject() const;
    std::size_t NotDone() const;
    void PrintLine(const std::string& line);
    void PrintPathLine(const std::string& path, const std::string& text);
    void DrawProgress();
    void ClearProgress();

    std::FILE* out;
    bool showProgress;
    bool dryRun;
    CliReportStyle style;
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
