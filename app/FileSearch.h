// The folder search behind AddFolder: a listing of one folder, without recursion, keeping the plain
// files whose names match a pattern.
#pragma once

#include <string>
#include <vector>

// `*` stands for any run of characters and `?` for exactly one; letter case is ignored, as file
// searches did on the platform the queue's patterns come from. "*.*" matches every name, also names
// without a dot.
bool MatchesFilePattern(const std::string& name, const std::string& pattern);

// Names (without the folder) of the entries of folder that are not folders (a symbolic link counts
// as what it leads to), whose names match pattern, sorted by name. Besides regular files these are
// FIFOs, sockets, devices and links that lead nowhere: they are queued like any file, and the run
// leaves them alone without opening them. A folder that cannot be listed yields none.
std::vector<std::string> FindPlainFiles(const std::string& folder, const std::string& pattern);
