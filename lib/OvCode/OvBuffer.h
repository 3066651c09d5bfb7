// OvBuffer: a heap block with a stable address for its whole life.
#pragma once

#include <cstddef>
#include <memory>

#include "OvCode/OvBaseBuffer.h"

class OvBuffer : public OvBaseBuffer {
public:
    std::unique_ptr<OvBaseBuffer> NewEmpty() const override;
    void* LockMemory() override;
    void UnlockMemory() override;
    void* AllocateMemory(std::uint32_t size) override;
    void FreeMemory() override;

private:
    // The block is owned here, so a buffer dropped without Release still gives its memory back.
    std::unique_ptr<std::byte[]> handle;
    void* address = nullptr;
};
