/*
 * Holds one GIF comment as a single owned byte block. Replace and Append both build a fresh block
 * through JoinBytes, and the length is updated only after that block exists. An empty comment
 * keeps a null block.
 */
#include "OvCode/OvGIFComment.h"

#include <algorithm>
#include <new>

#include "OvCode/OvErrorCode.h"

namespace {

// Joins two byte runs into one new block; null when both are empty.
std::unique_ptr<std::uint8_t[]> JoinBytes(const std::uint8_t* first, std::uint32_t firstLength,
                                          const std::uint8_t* second, std::uint32_t secondLength)
{
    const std::uint64_t total = std::uint64_t(firstLength) + secondLength;
    if (total == 0) return nullptr;
    // Length is 32-bit, so a joined size above UINT32_MAX is refused as out of memory.
    if (total > UINT32_MAX) throw OV_ERROR(errOutOfMemory);
    std::unique_ptr<std::uint8_t[]> joined(new (std::nothrow) std::uint8_t[total]);
    if (!joined) throw OV_ERROR(errOutOfMemory);
    std::copy_n(first, firstLength, joined.get());
    std::copy_n(second, secondLength, joined.get() + firstLength);
    return joined;
}

}  // namespace

OvGIFComment::OvGIFComment(std::uint32_t length, const std::uint8_t* bytes)
{
    Replace(length, bytes);
}

OvGIFComment::OvGIFComment(const OvGIFComment& other) : OvGIFComment(other.length, other.data.get())
{
}

void OvGIFComment::Replace(std::uint32_t newLength, const std::uint8_t* bytes)
{
    data = JoinBytes(bytes, newLength, nullptr, 0);
    length = newLength;
}

void OvGIFComment::Append(std::uint32_t moreLength, const std::uint8_t* bytes)
{
    // The new block is assigned only after JoinBytes returns, so a throw leaves both the old bytes
    // and length in place.
    data = JoinBytes(data.get(), length, bytes, moreLength);
    length += moreLength;
}

void OvGIFComment::Clear()
{
    data.reset();
    length = 0;
}
