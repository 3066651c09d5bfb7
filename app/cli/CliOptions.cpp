#include "app/cli/CliOptions.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace {

// Sets the flag an option names; false when the option is unknown.
bool ApplyOption(std::string_view option, CliOptions& options)
{
    struct Flag {
        std::string_view shortName;
        std::string_view longName;
        bool CliOptions::*field;
    };
    static constexpr Flag kFlags[] = {
        {"-h", "--help", &CliOptions::help},
        {"-V", "--version", &CliOptions::version},
        {"-n", "--dry-run", &CliOptions::dryRun},
        {"-r", "--recursive", &CliOptions::recursive},
        {"-Q", "--quality", &CliOptions::quality},
    };
    for (const Flag& flag : kFlags) {
        if (option == flag.shortName || option == flag.longName) {
            options.*flag.field = true;
            return true;
        }
    }
    return false;
}

// The count of --jobs: a whole number from 1 to 1024 (more threads than that only cost memory).
std::optional<unsigned> ParseJobCount(std::string_view text)
{
    constexpr unsigned kMostJobs = 1024;
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc{} || end != text.data() + text.size() || count == 0 || count > kMostJobs) return std::nullopt;
    return count;
}

bool IsJobsOption(std::string_view option)
{
    return option == "-j" || option == "--jobs";
}

} // namespace

std::variant<CliOptions, CliUsageError> ParseCliOptions(int argc, const char* const* argv)
{
    CliOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // A lone "-" is a name like any other; there is no standard input to read GIF files from.
        const bool looksLikeOption = !optionsEnded && argument.size() > 1 && argument.front() == '-';
        if (!looksLikeOption) {
            options.paths.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (IsJobsOption(argument) || argument.rfind("--jobs=", 0) == 0) {
            const bool joined = !IsJobsOption(argument);
            if (!joined && i + 1 == argc) return CliUsageError{"option '" + std::string(argument) + "' needs a count"};
            const std::string_view count = joined ? argument.substr(argument.find('=') + 1) : std::string_view(argv[++i]);
            const std::optional<unsigned> jobs = ParseJobCount(count);
            if (!jobs) return CliUsageError{"invalid job count '" + std::string(count) + "'"};
            options.jobs = *jobs;
        } else if (!ApplyOption(argument, options)) {
            return CliUsageError{"unknown option '" + std::string(argument) + "'"};
        }
    }
    if (!options.help && !options.version && options.paths.empty()) return CliUsageError{"no file or folder named"};
    return options;
}

std::string CliUsageText()
{
    return "Usage: varivez-cli [options] PATH...\n"
           "Makes GIF files smaller in place, as the Varivez window does: same backups, results log,\n"
           "totals and preferences.\n"
           "\n"
           "Each PATH is a file, a pattern with * and ? (quote it), or a folder, whose plain files are\n"
           "taken; only names ending in .gif are worked on.\n"
           "\n"
           "Options:\n"
           "  -n, --dry-run    measure and report only; write no file, backup, log line or total\n"
           "  -r, --recursive  take the files of every subfolder of a folder too\n"
           "  -Q, --quality    under each file made smaller, print how far the new stream strays\n"
           "                   from the original as browsers show both: the worst frame's PSNR over\n"
           "                   the pixels visible in both, and the pixels whose visibility changed\n"
           "                   (0 unless something is wrong); with -n, the stream it would write is\n"
           "                   compared and nothing is written; files are then done one at a time\n"
           "  -j, --jobs N     optimize N files at once (default: one per core); output, log and\n"
           "                   totals are the same as with one job\n"
           "  -h, --help       show this text\n"
           "  -V, --version    show the version\n"
           "  --               end of options; every later argument is a PATH\n"
           "\n"
           "Exit status: 0 when every GIF file was read, 1 when any could not be, 2 for bad usage.\n"
           "\n"
           "Environment:\n"
           "  VARIVEZ_SETTINGS_DIR  keep the preferences and totals in this folder (its \"system\" and\n"
           "                        \"user\" subfolders) instead of the usual settings store\n"
           "  VARIVEZ_LOG_DIR       write the results log PTRMLog.TXT into this folder\n";
}
