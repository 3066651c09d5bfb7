// OvFileLocator: where a file is, as a path given by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class OvFileLocator {
public:
    OvFileLocator() = default;

    // Stores its own copy of the path (a failed copy is errOutOfMemory) and marks it as set.
    void SetPath(std::string_view text);
    // A new copy that the caller owns.
    std::string GetPath() const;
    std::uint32_t HasPath() const { return isSet; }

protected:
    std::uint32_t isSet = 0;
    std::string path;
};
