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
    std::vector<std::string> paths;
};

// Why a command line cannot be run; the text names the offending argument.
struct CliUsageError {
    std::string message;
};

// Options may stand anywhere among the paths; "--" ends them, so a path may start with "-".
std::variant<CliOptions, CliUsageError> ParseCliOptions(int argc, const char* const* argv);

// The text of --help.
std::string CliUsageText();

// The text of --version.
inline constexpr const char* kCliVersionText = "Varivez 1.5";
