/*
 * Turns argv into a CliOptions or a usage error. Each argument is one of four things: a path,
 * "--", an option that takes a value (looked up in kValueOptions and passed to its setter), or a
 * flag (set through a table of member pointers). The first bad argument ends parsing with its
 * message. Once every argument is read, ConflictOf rejects combinations that cannot run, unless
 * help or version was asked for. CliUsageText holds the text of --help.
 */
#include "app/cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace {

// Sets the flag an option names; false when the option is unknown.
bool ApplyOption(std::string_view option, CliOptions& options)
{
    // An empty shortName marks a flag with no short form; it can never match, because only
    // arguments longer than one character reach this table.
    struct Flag {
        std::string_view shortName;
        std::string_view longName;
        // A pointer to a bool member of CliOptions, so one loop can set any flag through
        // options.*field.
        bool CliOptions::*field;
    };
    static constexpr Flag kFlags[] = {
        {"-h", "--help", &CliOptions::help},
        {"-V", "--version", &CliOptions::version},
        {"-n", "--dry-run", &CliOptions::dryRun},
        {"-r", "--recursive", &CliOptions::recursive},
        {"-Q", "--quality", &CliOptions::quality},
        {"-f", "--force", &CliOptions::force},
        {"", "--json", &CliOptions::json},
        {"-q", "--quiet", &CliOptions::quiet},
        {"", "--best", &CliOptions::best},
        {"", "--lossless", &CliOptions::lossless},
    };
    // The first matching entry wins. A flag given twice is simply set true again, with no error.
    for (const Flag& flag : kFlags) {
        if (option == flag.shortName || option == flag.longName) {
            options.*flag.field = true;
            return true;
        }
    }
    return false;
}

// The count of --jobs: a whole number from 1 to 1024 (more threads than that only cost memory).
std::optional<std::string> SetJobCount(std::string_view text, CliOptions& options)
{
    constexpr unsigned kMostJobs = 1024;
    unsigned count = 0;
    // from_chars takes no sign and no spaces. "4x" stops at 'x' and fails the end check, "0" fails
    // the lower bound, a value too big for unsigned sets result_out_of_range, and an empty text
    // gives invalid_argument.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc{} || end != text.data() + text.size() || count == 0 || count > kMostJobs) {
        return "invalid job count '" + std::string(text) + "'";
    }
    options.jobs = count;
    return std::nullopt;
}

// An empty value is refused because an empty output means "not given" to CliOptions, so it would
// be silently ignored.
std::optional<std::string> SetOutput(std::string_view text, CliOptions& options)
{
    if (text.empty()) return "empty output file name";
    options.output = text;
    return std::nullopt;
}

// Refused for the same reason as an empty output: an empty outputDir reads as "not given".
std::optional<std::string> SetOutputDir(std::string_view text, CliOptions& options)
{
    if (text.empty()) return "empty output folder name";
    options.outputDir = text;
    return std::nullopt;
}

// An option followed by a value, as the next argument or after "=" in the long form.
struct ValueOption {
    std::string_view shortName;
    std::string_view longName;
    std::string_view valueName;
    // Takes the value; returns the usage error it makes, none when it is good.
    std::optional<std::string> (*set)(std::string_view value, CliOptions& options);
};

// Each entry's set function returns the usage error, so a bad value is reported in that option's
// own words.
constexpr ValueOption kValueOptions[] = {
    {"-j", "--jobs", "a count", SetJobCount},
    {"-o", "--output", "a file name", SetOutput},
    {"", "--output-dir", "a folder name", SetOutputDir},
};

const ValueOption* FindValueOption(std::string_view argument)
{
    for (const ValueOption& option : kValueOptions) {
        if (argument == option.shortName || argument == option.longName) return &option;
        // The "=" in the prefix keeps "--output" from matching "--output-dir=x": "--output-"
        // differs from "--output=", so that argument goes on to the --output-dir entry. The short
        // forms match only exactly, so "-j4" or "-j=4" is reported as an unknown option.
        if (argument.substr(0, option.longName.size() + 1) == std::string(option.longName) + "=") return &option;
    }
    return nullptr;
}

// Combinations that have no sensible meaning; none when the options go together.
std::optional<std::string> ConflictOf(const CliOptions& options)
{
    // The checks run in this order, so when several conflicts hold, only the first is reported.
    if (options.paths.empty()) return "no file or folder named";
    if (options.json && options.quiet) return "options '--json' and '--quiet' exclude each other";
    if (!options.output.empty() && !options.outputDir.empty()) return "options '--output' and '--output-dir' exclude each other";
    // "-" can be a path because an argument of length one is never taken for an option.
    const bool standardInput = std::find(options.paths.begin(), options.paths.end(), "-") != options.paths.end();
    if (standardInput && options.paths.size() > 1) return "'-' (standard input) must be the only input";
    if (standardInput && !options.outputDir.empty()) {
        return "'-' (standard input) has no name to put in an output folder; use '--output'";
    }
    if (!options.output.empty() && options.paths.size() > 1) {
        return "option '--output' takes one input file; use '--output-dir' for several";
    }
    return std::nullopt;
}

} // namespace

std::variant<CliOptions, CliUsageError> ParseCliOptions(int argc, const char* const* argv)
{
    CliOptions options;
    // After "--" every argument is a path, including a second "--" and anything starting with '-'.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // A lone "-" and an empty argument are paths, not options.
        const bool looksLikeOption = !optionsEnded && argument.size() > 1 && argument.front() == '-';
        if (!looksLikeOption) {
            options.paths.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (const ValueOption* option = FindValueOption(argument)) {
            // A value comes after "=" when there is one, otherwise from the next argument. A value
            // option at the very end of the command line therefore has nothing to take.
            const std::size_t equals = argument.find('=');
            if (equals == std::string_view::npos && i + 1 == argc) {
                return CliUsageError{"option '" + std::string(argument) + "' needs " + std::string(option->valueName)};
            }
            // The next argument is taken as it is, even when it starts with '-'. So "-o -" sends
            // the output to standard output, and "--jobs --" fails as an invalid job count.
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view(argv[++i]) : argument.substr(equals + 1);
            if (std::optional<std::string> error = option->set(value, options)) return CliUsageError{std::move(*error)};
        } else if (!ApplyOption(argument, options)) {
            return CliUsageError{"unknown option '" + std::string(argument) + "'"};
        }
    }
    // Help and version skip the conflict checks, so "--help" alone is not refused for naming no
    // file.
    if (options.help || options.version) return options;
    if (std::optional<std::string> conflict = ConflictOf(options)) return CliUsageError{std::move(*conflict)};
    return options;
}

std::string CliUsageText()
{
    return "Usage: varivez-cli [options] PATH...\n"
           "       varivez-cli [options] -o OUT FILE\n"
           "       varivez-cli [options] --output-dir DIR PATH...\n"
           "       varivez-cli [options] - < IN.gif > OUT.gif\n"
           "Makes GIF files smaller in place, as the Varivez window does: same backups, results log,\n"
           "totals and preferences. With -o, --output-dir or '-', the results are written elsewhere\n"
           "and the files read are never touched.\n"
           "\n"
           "Each PATH is a file, a pattern with * and ? (quote it), or a folder, whose plain files are\n"
           "taken; only names ending in .gif are worked on. A lone '-' reads one GIF file from standard\n"
           "input and writes the result to standard output (name a file called '-' as ./-).\n"
           "\n"
           "Options:\n"
           "  -n, --dry-run    measure and report only; write no file, backup, log line or total\n"
           "  -r, --recursive  take the files of every subfolder of a folder too\n"
           "  -Q, --quality    under each file made smaller, print how far the new stream strays\n"
           "                   from the original as browsers show both: the worst frame's PSNR over\n"
           "                   the pixels visible in both, and the pixels whose visibility changed\n"
           "                   (0 unless something is wrong); with -n, the stream it would write is\n"
           "                   compared and nothing is written; with an output elsewhere, the\n"
           "                   output; with --json, the file's \"quality\" member instead of a line;\n"
           "                   files are then done one at a time\n"
           "  -j, --jobs N     optimize N files at once (default: one per core); output, log and\n"
           "                   totals are the same as with one job\n"
           "  -o, --output OUT write the result for the one input FILE to OUT ('-': standard\n"
           "                   output) instead of in place\n"
           "  --output-dir DIR write the results to DIR instead of in place, keeping the folders\n"
           "                   below each named folder; a named file goes to DIR itself\n"
           "                   (an output is the optimized stream when that is smaller, the\n"
           "                   original bytes otherwise; no backup is made)\n"
           "  -f, --force      replace output files that exist already\n"
           "  --json           report one JSON object per line: one per GIF file, in queue order,\n"
           "                   then the summary (names escaped as in the text report)\n"
           "  -q, --quiet      report only errors (files left alone, paths that queued nothing),\n"
           "                   on standard error\n"
           "  --best           encode every frame written with a slower LZW coding that looks\n"
           "                   ahead and clears its table only where that pays: the same pixels\n"
           "                   as without it, in fewer bytes, taking longer\n"
           "  --lossless       change no pixel: every frame shows exactly what the original shows\n"
           "                   in a web browser; frames are cropped, unchanged pixels made\n"
           "                   transparent, disposals, tables and LZW streams chosen anew and\n"
           "                   comments dropped, but no color is changed, whatever the\n"
           "                   preferences say; with -Q, the figures show identical pixels\n"
           "  -h, --help       show this text\n"
           "  -V, --version    show the version\n"
           "  --               end of options; every later argument is a PATH\n"
           "\n"
           "Exit status: 0 when every GIF file was read (and its output written), 1 when any could\n"
           "not be, a named path designates nothing or the run was interrupted, 2 for bad usage.\n"
           "\n"
           "Environment:\n"
           "  VARIVEZ_SETTINGS_DIR  keep the preferences and totals in this folder (its \"system\" and\n"
           "                        \"user\" subfolders) instead of the usual settings store\n"
           "  VARIVEZ_LOG_DIR       write the results log PTRMLog.TXT into this folder\n";
}
