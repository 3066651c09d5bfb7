// OvImgFmtFrameInfo: format-neutral base of the information that travels with one image.
#pragma once

#include <cstdint>
#include <memory>

class OvImgFmtFrameInfo {
public:
    OvImgFmtFrameInfo() = default;
    OvImgFmtFrameInfo(const OvImgFmtFrameInfo&) = default;
    OvImgFmtFrameInfo& operator=(const OvImgFmtFrameInfo&) = default;

    // Virtual operations in their slot order.
    // Copies the format's name with its NUL into buffer (at most bufferSize bytes, so the caller's
    // buffer is never overrun) and returns the number of bytes copied; see OvCopyFormatName.
    virtual std::uint32_t GetFormatName(char* buffer, std::uint32_t bufferSize) const = 0;
    virtual ~OvImgFmtFrameInfo() = default;
    // A deep copy owned by the caller.
    virtual std::unique_ptr<OvImgFmtFrameInfo> Clone() const = 0;
};
