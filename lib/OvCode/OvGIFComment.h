// OvGIFComment: the bytes of one GIF comment extension, all its sub-blocks joined.
#pragma once

#include <cstdint>
#include <memory>

class OvGIFComment {
public:
    OvGIFComment() = default;
    // Copies the bytes; raises errOutOfMemory when they cannot be held.
    OvGIFComment(std::uint32_t length, const std::uint8_t* bytes);
    OvGIFComment(const OvGIFComment& other);
    OvGIFComment& operator=(const OvGIFComment&) = delete;

    void Replace(std::uint32_t length, const std::uint8_t* bytes);
    // The old and new bytes become one new block; on errOutOfMemory the comment is unchanged.
    void Append(std::uint32_t length, const std::uint8_t* bytes);
    void Clear();

    std::uint32_t GetLength() const { return length; }
    // Null when the comment is empty.
    const std::uint8_t* GetData() const { return data.get(); }

private:
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> data;
};
