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

// Every folder below folder, in name order so that a parent's files come before its children's.
// Links to folders are not followed, so a link pointing upwards cannot loop.
std::vector<std::filesystem::path> SubfoldersOf(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> subfolders;
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (walk->is_directory(error) && !walk->is_symlink(error)) subfolders.push_back(walk->path());
    }
    std::sort(subfolders.begin(), subfolders.end());
    return subfolders;
}

std::size_t CountSubfolders(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code statusError;
        if (entries->is_directory(statusError) && !entries->is_symlink(statusError)) ++count;
    }
    return count;
}

// A folder searched without recursion that holds no GIF file itself, while it has subfolders: the
// GIF files the user meant are most likely below it, and an empty run would not say why.
void NoteSkippedSubfolders(const std::string& path, CliReport& report)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error) || CountGIFNames(FindPlainFiles(path, "*.*")) != 0) return;
    const std::size_t subfolders = CountSubfolders(path);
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

void QueuePath(MizerBrain& brain, const std::string& path, bool recursive)
{
    // A quoted pattern that no file is named after is searched as a pattern; the command-line road
    // alone would take it for a folder of that name.
    if (IsPattern(path) && !Exists(path)) {
        brain.AddFolder(path.c_str());
        return;
    }
    brain.AddCommandLineName(path.c_str());
    std::error_code error;
    if (!recursive || !std::filesystem::is_directory(path, error)) return;
    for (const std::filesystem::path& subfolder : SubfoldersOf(path)) brain.AddFolder((subfolder / "").string().c_str());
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
            QueuePath(brain, path, options.recursive);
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
