#include "app/cli/CliQueue.h"

#include <algorithm>
#include <filesystem>

#include "OvCode/OvErrorCode.h"
#include "app/FileSearch.h"
#include "app/MizerBrain.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliReport.h"

namespace {

// The subfolders of folder as listed, links to folders left out; error tells whether the listing failed.
std::vector<std::filesystem::path> ListSubfolders(const std::filesystem::path& folder, std::error_code& error)
{
    std::vector<std::filesystem::path> subfolders;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        if (std::filesystem::is_directory(entries->symlink_status(typeError))) subfolders.push_back(entries->path());
    }
    return subfolders;
}

// The subfolders of folder, in name order. Links to folders are not followed, so a link pointing
// upwards cannot loop. A folder that cannot be listed is reported: its files are not queued.
std::vector<std::filesystem::path> SubfoldersOf(const std::filesystem::path& folder, CliReport& report)
{
    std::error_code error;
    std::vector<std::filesystem::path> subfolders = ListSubfolders(folder, error);
    if (error) report.PathNotQueued(folder.string(), "unreadable folder");
    std::sort(subfolders.begin(), subfolders.end());
    return subfolders;
}

// Lists folder, so that a folder that cannot be listed is reported, and with recursive queues the
// files of every folder below it, a parent's before its children's; the rest of the tree is still
// searched when one of its folders cannot be listed.
void SearchBelow(MizerBrain& brain, const std::filesystem::path& folder, bool recursive, CliReport& report)
{
    const std::vector<std::filesystem::path> subfolders = SubfoldersOf(folder, report);
    if (!recursive) return;
    for (const std::filesystem::path& subfolder : subfolders) {
        brain.AddFolder((subfolder / "").string().c_str());
        SearchBelow(brain, subfolder, recursive, report);
    }
}

// A folder searched without recursion that holds no GIF file itself, while it has subfolders: the
// GIF files the user meant are most likely below it, and an empty run would not say why.
void NoteSkippedSubfolders(const std::string& path, CliReport& report)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error) || CountGIFNames(FindPlainFiles(path, "*.*")) != 0) return;
    // Listing it again reports nothing: an unreadable folder was reported when it was searched.
    const std::size_t subfolders = ListSubfolders(path, error).size();
    if (subfolders == 0) return;
    report.PathNote(path, "no GIF file in this folder, and its " + std::to_string(subfolders) +
                              (subfolders == 1 ? " subfolder was" : " subfolders were") +
                              " not searched (add --recursive to include subfolders)");
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool IsPattern(const std::string& path)
{
    return path.find_first_of("*?") != std::string::npos;
}

// Whether a path names an existing file or folder, or is a pattern that matches a file. Its names
// may all be queued already (named twice), so the queue's growth does not tell.
bool DesignatesSomething(const std::string& path)
{
    if (Exists(path)) return true;
    if (!IsPattern(path)) return false;
    const std::filesystem::path pattern(path);
    const std::filesystem::path folder = pattern.has_parent_path() ? pattern.parent_path() : ".";
    return !FindPlainFiles(folder.string(), pattern.filename().string()).empty();
}

void QueuePath(MizerBrain& brain, const std::string& path, bool recursive, CliReport& report)
{
    // A quoted pattern that no file is named after is searched as a pattern; the command-line road
    // alone would take it for a folder of that name.
    if (IsPattern(path) && !Exists(path)) {
        brain.AddFolder(path.c_str());
        return;
    }
    brain.AddCommandLineName(path.c_str());
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) SearchBelow(brain, path, recursive, report);
}

void AssignOutputs(const std::vector<std::string>& names, std::size_t first, const std::string& path, const CliOptions& options,
                   CliOutput& output)
{
    for (std::size_t i = first; i < names.size(); ++i) {
        output.Assign(names[i], options.outputDir.empty() ? options.output : OutputPathFor(path, names[i], options.outputDir),
                      names[i]);
    }
}

} // namespace

std::string OutputPathFor(const std::string& path, const std::string& name, const std::string& outputDir)
{
    std::error_code error;
    const std::filesystem::path below = std::filesystem::is_directory(path, error)
                                            ? std::filesystem::path(name).lexically_relative(path)
                                            : std::filesystem::path(name).filename();
    return (std::filesystem::path(outputDir) / below).string();
}

void QueuePaths(MizerBrain& brain, const CliOptions& options, CliReport& report, CliOutput* output)
{
    for (const std::string& path : options.paths) {
        // The names this path adds are those after the ones already waiting.
        const std::size_t queuedBefore = output != nullptr ? brain.QueuedNames().size() : 0;
        try {
            QueuePath(brain, path, options.recursive, report);
        } catch (const OvErrorCode& error) {
            // Out of memory while queueing: report this path and go on with the next one.
            report.PathNotQueued(path, DescribeFailure(error));
            continue;
        }
        if (output != nullptr) AssignOutputs(brain.QueuedNames(), queuedBefore, path, options, *output);
        if (!DesignatesSomething(path)) {
            report.PathNotQueued(path, "no such file or folder");
        } else if (!options.recursive) {
            NoteSkippedSubfolders(path, report);
        }
    }
}

std::size_t CountGIFNames(const std::vector<std::string>& names)
{
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& name) { return EndsWithNoCase(name, "GIF"); }));
}
