// Where the results log lives.
#pragma once

#include <string>

// The folder of the results log, with a trailing separator: the program's folder
// (programDirectory, with its trailing separator) when it can be written, otherwise, as for an
// installed program, the per-user application data folder, created when missing.
std::string ResultsLogDirectory(const std::string& programDirectory);
