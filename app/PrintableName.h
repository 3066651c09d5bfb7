// How a file name is printed on one line of output, of the results log or of the progress panel.
#pragma once

#include <string>
#include <string_view>

// The name with every byte that could break a line or pass for something else written as an escape:
// control characters as \n, \r, \t or \xHH, bytes that are not part of valid UTF-8 as \xHH, and,
// where a backslash is not a path separator, a backslash as \\ (so that an escape in the output
// always stands for one of those bytes). Every other name is printed as it is.
std::string PrintableName(std::string_view name);
