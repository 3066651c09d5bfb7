// CliOptions: what the command line of varivez-cli asks for.
#pragma once

#include <string>
#include <variant>
#include <vector>

struct CliOptions {
    bool help = false;
    bool version = false;
    // Measure and report only: no file, backup, log line or total is written.
    bool dryRun = false;
    // Folders named on the command line are searched with all their subfolders.
    bool recursive = false;
    // Print the quality figures of every file made smaller.
    bool quality = false;
    // Files optimized at once; 0 until given, which means one per core.
    unsigned jobs = 0;
    // Where results go instead of in place: output is the file of the one input ("-": standard
    // output), outputDir the folder of all of them. Empty when not given.
    std::string output;
    std::string outputDir;
    // An existing output file may be replaced.
    bool force = false;
    // The report is one JSON object per line instead of text, for scripts.
    bool json = false;
    // The report holds only the errors: files left alone and paths that queued nothing.
    bool quiet = false;
    // Every frame written is encoded with the slower LZW coding that makes the shortest stream.
    bool best = false;
    // Only changes that keep every pixel as browsers show it (the engine's lossless pass).
    bool lossless = false;
    std::vector<std::string> paths;

    // The one input is standard input ("-").
    bool ReadsStandardInput() const { return paths.size() == 1 && paths.front() == "-"; }
    // Results go somewhere else than the files read.
    bool WritesElsewhere() const { return !output.empty() || !outputDir.empty() || ReadsStandardInput(); }
    // Results go to standard output, so the report goes to standard error.
    bool WritesStandardOutput() const { return output == "-" || (output.empty() && ReadsStandardInput()); }
};

// Why a command line cannot be run; the text names the offending argument.
struct CliUsageError {
    std::string message;
};

// Options may stand anywhere among the paths; "--" ends them, so a path may start with "-". A lone
// "-" is standard input.
std::variant<CliOptions, CliUsageError> ParseCliOptions(int argc, const char* const* argv);

// The text of --help.
std::string CliUsageText();

// The text of --version.
inline constexpr const char* kCliVersionText = "Varivez 1.5";
