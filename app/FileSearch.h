// The folder search behind AddFolder: a listing of one folder, without recursion, keeping the plain
// files whose names match a pattern.
#pragma once

#include <string>
#include <vector>

// `*` stands for any run of characters and `?` for exactly one; letter case is ignored, as file
// searches did on the platform the queue's patterns come from. "*.*" matches every name, also names
// without a dot.
bool MatchesFilePattern(const std::string& name, const std::string& pattern);

// Names (without the folder) of the regular files in folder, symbolic links followed, whose names
// match pattern, sorted by name. A folder that cannot be listed yields none.
std::vector<std::string> FindPlainFiles(const std::string& folder, const std::string& pattern);
