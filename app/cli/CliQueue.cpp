#include "app/cli/CliQueue.h"

#include <algorithm>
#include <filesystem>

#include "OvCode/OvErrorCode.h"
#include "app/FileSearch.h"
#include "app/MizerBrain.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliReport.h"

namespace {

// The subfolders of folder, in name order. Links to folders are not followed, so a link pointing
// upwards cannot loop. A folder that cannot be listed is reported: its files are not queued.
std::vector<std::filesystem::path> SubfoldersOf(const std::filesystem::path& folder, CliReport& report)
{
    std::vector<std::filesystem::path> subfolders;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        if (std::filesystem::is_directory(entries->symlink_status(typeError))) subfolders.push_back(entries->path());
    }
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

} // namespace

void QueuePaths(MizerBrain& brain, const CliOptions& options, CliReport& report)
{
    for (const std::string& path : options.paths) {
        try {
            QueuePath(brain, path, options.recursive, report);
        } catch (const OvErrorCode& error) {
            // Out of memory while queueing: report this path and go on with the next one.
            report.PathNotQueued(path, DescribeFailure(error));
            continue;
        }
        if (!DesignatesSomething(path)) report.PathNotQueued(path, "no such file or folder");
    }
}

std::size_t CountGIFNames(const std::vector<std::string>& names)
{
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& name) { return EndsWithNoCase(name, "GIF"); }));
}
