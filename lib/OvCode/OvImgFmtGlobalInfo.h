// OvImgFmtGlobalInfo: format-neutral base of the information that travels with an animation.
#pragma once

#include <cstdint>
#include <memory>

class OvImgFmtGlobalInfo {
public:
    OvImgFmtGlobalInfo() = default;
    OvImgFmtGlobalInfo(const OvImgFmtGlobalInfo&) = default;
    OvImgFmtGlobalInfo& operator=(const OvImgFmtGlobalInfo&) = default;

    // Virtual operations in their slot order.
    // Copies the format's name with its NUL into buffer (at most bufferSize bytes, so the caller's
    // buffer is never overrun) and returns the number of bytes copied; see OvCopyFormatName.
    virtual std::uint32_t GetFormatName(char* buffer, std::uint32_t bufferSize) const = 0;
    virtual ~OvImgFmtGlobalInfo() = default;
    // A deep copy owned by the caller.
    virtual std::unique_ptr<OvImgFmtGlobalInfo> Clone() const = 0;
};
