#include "OvCode/OvErrorCode.h"

#include <algorithm>

OvErrorCode::OvErrorCode(std::uint32_t code, std::string_view fileName, std::uint32_t line)
    : OvErrorCode(code, 0, fileName, line)
{
}

OvErrorCode::OvErrorCode(std::uint32_t code, std::uint32_t subCode, std::string_view name, std::uint32_t line)
    : code(code), subCode(subCode), fileNameLength(0), fileName{}, line(line)
{
    // Longer names keep their first 255 characters; the stored name is not terminated.
    const std::size_t length = std::min(name.size(), kMaxFileName);
    std::copy_n(name.data(), length, fileName);
    fileNameLength = static_cast<std::uint8_t>(length);
}
