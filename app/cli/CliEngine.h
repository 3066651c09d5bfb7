// CliEngine: the optimizer as varivez-cli runs it, and why a file it left alone was left alone.
#pragma once

#include <cstdint>
#include <optional>

#include "OvCode/OvErrorCode.h"
#include "app/MizerEngine.h"
#include "app/PTOptAdapter.h"

class CliEngine : public MizerEngine {
public:
    // dryRun: measure and return the size the file would get, but write nothing and make no backup.
    explicit CliEngine(bool dryRun);

    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override;

    // After a call that left the file as it was: the error that reading it as a GIF raises, or none
    // when it reads whole (it simply could not be made smaller).
    const std::optional<OvErrorCode>& LastReadError() const { return lastReadError; }

private:
    PTOptAdapter optimizer;
    std::optional<OvErrorCode> lastReadError;
};

// The error that reading the file as a GIF (header, every frame) raises, or none.
std::optional<OvErrorCode> GIFReadError(const char* fileName);
