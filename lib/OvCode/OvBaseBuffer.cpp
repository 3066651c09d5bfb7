/*
 * Tracks allocation, size and nested locks around the memory operations a subclass supplies; the
 * preconditions are checked only by assert.
 */
#include "OvCode/OvBaseBuffer.h"

#include <cassert>

#include "OvCode/OvErrorCode.h"

std::unique_ptr<OvBaseBuffer> OvBaseBuffer::NewEmpty() const
{
    throw OV_ERROR(errNotImplemented);
}

void* OvBaseBuffer::Allocate(std::uint32_t newSize)
{
    assert(!allocated);
    void* address = AllocateMemory(newSize);
    size = newSize;
    allocated = true;
    return address;
}

void* OvBaseBuffer::Lock()
{
    assert(allocated);
    // Only the outermost Lock calls LockMemory; nested locks get the address it returned.
    if (lockCount == 0) lockedAddress = LockMemory();
    ++lockCount;
    return lockedAddress;
}

void OvBaseBuffer::Unlock()
{
    assert(allocated && lockCount > 0);
    if (lockCount == 1) UnlockMemory();
    --lockCount;
}

void OvBaseBuffer::Release()
{
    assert(allocated && lockCount == 0);
    allocated = false;
    FreeMemory();
    size = 0;
}
