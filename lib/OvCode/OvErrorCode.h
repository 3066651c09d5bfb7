// OvErrorCode: the one exception type of the whole system.
#pragma once

#include <cstdint>
#include <string_view>

// Error codes are fixed numbers; numbers not listed here are never raised.
enum OvError : std::uint32_t {
    errNone = 0,
    errGeneral = 1,
    errOutOfMemory = 2,
    errCancelled = 3,
    errNoFileName = 4,
    errAccessMode = 5,
    errNoEntry = 8,
    errTooManyOpen = 9,
    errFileNotFound = 10,
    errAlreadyOpen = 11,
    errWrongMode = 12,
    errAccessDenied = 14,
    errNotOpen = 15,
    errCrossDevice = 17,
    errEndOfFile = 18,
    errBadHandle = 20,
    errBadValue = 21,
    errDiskFull = 22,
    errBadArgument = 27,
    errBadData = 28,
    errOutOfRange = 29,
    errFileExists = 31,
    errNotGIF = 32,
    errBadGIFVersion = 33,
    errNotImplemented = 37,
    errBadDepth = 38,
};

// A plain value: copied freely, so a handler that passes an error on keeps the code, subcode,
// source file and line of the first throw.
class OvErrorCode {
public:
    static constexpr std::size_t kMaxFileName = 255;

    OvErrorCode(std::uint32_t code, std::string_view fileName, std::uint32_t line);
    // Used by the file layer only: subCode is the runtime-library error number.
    OvErrorCode(std::uint32_t code, std::uint32_t subCode, std::string_view fileName, std::uint32_t line);

    std::uint32_t GetCode() const { return code; }
    std::uint32_t GetSubCode() const { return subCode; }
    std::string_view GetFileName() const { return {fileName, fileNameLength}; }
    std::uint32_t GetLine() const { return line; }

private:
    std::uint32_t code;
    std::uint32_t subCode;
    std::uint8_t fileNameLength;
    char fileName[kMaxFileName];
    std::uint32_t line;
};

// The name an error records for its source file: the file's own name without folder or extension
// (".../lib/OvCode/OvList.cpp" gives "OvList"), so a caught error tells which class raised it.
constexpr std::string_view OvSourceName(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const auto dot = path.find('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return path;
}

// Builds an error raised at the current source line, e.g. `throw OV_ERROR(errBadValue);`.
#define OV_ERROR(code) OvErrorCode((code), OvSourceName(__FILE__), __LINE__)
