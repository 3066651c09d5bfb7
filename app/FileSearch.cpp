#include "app/FileSearch.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Case folding over whole code points, so "É" and "é" match like "A" and "a".
std::u32string Folded(const std::string& text)
{
    const QList<uint> codePoints = QString::fromStdString(text).toCaseFolded().toUcs4();
    return std::u32string(codePoints.begin(), codePoints.end());
}

bool MatchesFolded(std::u32string_view name, std::u32string_view pattern)
{
    // Greedy matching with one backtrack point: the latest `*` and the name position it reached.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::u32string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (starPattern != std::u32string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesFilePattern(const std::string& name, const std::string& pattern)
{
    if (pattern == "*.*") return true;
    return MatchesFolded(Folded(name), Folded(pattern));
}

std::vector<std::string> FindPlainFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A listing that fails part way keeps what it found so far, like a search that ends early.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code statusError;
        if (!entries->is_regular_file(statusError)) continue;
        std::string name = entries->path().filename().string();
        if (MatchesFilePattern(name, pattern)) names.push_back(std::move(name));
    }
    // Listing order depends on the file system; a fixed order makes runs and their logs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
