/*
 * Copies a format name into a caller's buffer, truncating it so that a terminating NUL always
 * fits.
 */
#include "OvCode/OvFormatName.h"

#include <algorithm>
#include <cstring>

std::uint32_t OvCopyFormatName(std::string_view name, char* buffer, std::uint32_t bufferSize)
{
    if (bufferSize == 0) return 0;
    // With bufferSize 4 and the name "GIF89", 3 bytes are copied and 4 is returned.
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), bufferSize - 1));
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return length + 1;
}
