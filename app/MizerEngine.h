// MizerEngine: how the driver reaches the optimization engine, so the engine can be swapped for a
// stand-in where the real one is not wanted.
#pragma once

#include <cstdint>

class MizerEngine {
public:
    virtual ~MizerEngine() = default;

    // Given a GIF file's path and its size in bytes, returns the size of the rewritten file when a
    // smaller one was written, otherwise fileSize. May call MakeBackup right before it overwrites
    // the file. Failures are thrown as OvErrorCode.
    virtual std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) = 0;
};
