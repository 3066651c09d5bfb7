// Shared by the information records: copies a format name into a caller's buffer.
#pragma once

#include <cstdint>
#include <string_view>

// Copies name and its terminating NUL, truncated so that buffer never overflows (a buffer of size 0
// receives nothing). Returns the number of bytes copied, the NUL included.
std::uint32_t OvCopyFormatName(std::string_view name, char* buffer, std::uint32_t bufferSize);
