// OvBaseBuffer: abstract lockable block of raw memory; every image's pixels live in one.
#pragma once

#include <cstdint>
#include <memory>

class OvBaseBuffer {
public:
    OvBaseBuffer() = default;
    OvBaseBuffer(const OvBaseBuffer&) = delete;
    OvBaseBuffer& operator=(const OvBaseBuffer&) = delete;

    // Virtual operations in their slot order.
    virtual ~OvBaseBuffer() = default;
    virtual std::unique_ptr<OvBaseBuffer> NewEmpty() const;   // errNotImplemented here
    virtual void* LockMemory() = 0;
    virtual void UnlockMemory() = 0;
    virtual void* AllocateMemory(std::uint32_t size) = 0;
    virtual void FreeMemory() = 0;

    // Precondition: no memory present. Returns the block's address.
    void* Allocate(std::uint32_t size);
    // Precondition: memory present. Locks nest; only the outermost pair reaches the virtual operations.
    void* Lock();
    // Precondition: memory present and locked.
    void Unlock();
    // Preconditions: memory present and not locked.
    void Release();

    bool IsAllocated() const { return allocated; }
    std::uint32_t GetSize() const { return size; }
    std::uint16_t GetLockCount() const { return lockCount; }

private:
    std::uint16_t lockCount = 0;
    void* lockedAddress = nullptr;
    std::uint32_t size = 0;
    bool allocated = false;
};
