#include "app/FileSearch.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Case folding over whole code points, so "É" and "é" match like "A" and "a". Bytes that are not
// UTF-8 would all decode to the same replacement character, and names that differ only there would
// match each other; such a text is taken byte by byte, with only A to Z folded.
std::u32string Folded(const std::string& text)
{
    const QString decoded = QString::fromStdString(text);
    if (decoded.toStdString() != text) {
        std::u32string bytes;
        for (const unsigned char byte : text) bytes.push_back(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
        return bytes;
    }
    const QList<uint> codePoints = decoded.toCaseFolded().toUcs4();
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
        // The directory attribute of the original search: a link to a folder is a folder too. A link
        // whose target cannot be found has no such attribute.
        std::error_code statusError;
        if (entries->is_directory(statusError)) continue;
        std::string name = entries->path().filename().string();
        if (MatchesFilePattern(name, pattern)) names.push_back(std::move(name));
    }
    // Listing order depends on the file system; a fixed order makes runs and their logs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
