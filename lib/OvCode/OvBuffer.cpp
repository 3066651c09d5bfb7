#include "OvCode/OvBuffer.h"

#include <new>

#include "OvCode/OvErrorCode.h"

std::unique_ptr<OvBaseBuffer> OvBuffer::NewEmpty() const
{
    std::unique_ptr<OvBaseBuffer> buffer(new (std::nothrow) OvBuffer);
    if (!buffer) throw OV_ERROR(errOutOfMemory);
    return buffer;
}

void* OvBuffer::LockMemory()
{
    if (!handle || !address) throw OV_ERROR(errBadArgument);
    return address;
}

void OvBuffer::UnlockMemory()
{
    // The block stays locked for its whole life; only its presence is checked.
    if (!handle) throw OV_ERROR(errBadArgument);
}

void* OvBuffer::AllocateMemory(std::uint32_t size)
{
    // A zero-byte request still yields a one-byte block so that its address is valid.
    const std::size_t bytes = size == 0 ? 1 : size;
    handle.reset(new (std::nothrow) std::byte[bytes]);
    if (!handle) throw OV_ERROR(errOutOfMemory);
    address = handle.get();
    return address;
}

void OvBuffer::FreeMemory()
{
    if (!handle) throw OV_ERROR(errBadArgument);
    handle.reset();
    address = nullptr;
}
