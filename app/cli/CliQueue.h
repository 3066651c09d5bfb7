// How varivez-cli fills the driver's queue from its command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class MizerBrain;
class CliOutput;
class CliReport;
struct CliOptions;

// Queues every path as the command-line road does (a file, a pattern, or a folder's plain files),
// with every subfolder of a folder too when options ask for recursion (links to folders are not
// followed). A path that designates nothing, and a folder that cannot be listed, are reported. With
// output, every name queued is given its output as options say.
void QueuePaths(MizerBrain& brain, const CliOptions& options, CliReport& report, CliOutput* output = nullptr);

// The output of a name queued for path: in outputDir at the name's place below path when path is a
// folder, otherwise under the name's file name.
std::string OutputPathFor(const std::string& path, const std::string& name, const std::string& outputDir);

// How many of the names the driver will work on (those ending in "GIF").
std::size_t CountGIFNames(const std::vector<std::string>& names);
