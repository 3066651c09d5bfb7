// The corpus files a test walks: a CI-sized share of named files, or every GIF file of the corpus
// when VARIVEZ_FULL_CORPUS is set.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

inline bool FullCorpusWanted()
{
    return std::getenv("VARIVEZ_FULL_CORPUS") != nullptr;
}

// ciFiles: paths inside the corpus, ended by a null.
inline std::vector<std::filesystem::path> CorpusFilesToWalk(const char* const* ciFiles)
{
    const std::filesystem::path corpus(VARIVEZ_CORPUS_DIR);
    std::vector<std::filesystem::path> files;
    if (!FullCorpusWanted()) {
        for (; *ciFiles != nullptr; ++ciFiles) files.push_back(corpus / *ciFiles);
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}
