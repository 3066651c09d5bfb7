// CliEngine: the optimizer as varivez-cli runs it, and why a file it left alone was left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "app/MizerEngine.h"
#include "app/PTOptAdapter.h"

class CliJobs;
struct CliJobResult;
class WnPref;

class CliEngine : public MizerEngine {
public:
    // dryRun: measure and return the size the file would get, but write nothing and make no backup.
    // measureQuality: compare every file made smaller with its original (see QualityLine); files are
    // then worked on one at a time.
    explicit CliEngine(bool dryRun, bool measureQuality = false);
    ~CliEngine() override;

    // Optimizes the GIF files among names (the queue, in order) on jobs threads ahead of the driver;
    // calls for them then take the prepared results in turn. With one job (or one file), nothing is
    // done ahead and the engine works on the frames of each file with every core.
    // The engine's preferences are read from prefs here, on the calling thread.
    void WorkAhead(unsigned jobs, const std::vector<std::string>& names, WnPref& prefs);

    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override;

    // After a call that left the file as it was: the error that reading it as a GIF raises, or none
    // when it reads whole (it simply could not be made smaller).
    const std::optional<OvErrorCode>& LastReadError() const { return lastReadError; }
    // After a call that made the file smaller (or would have, in a dry run) with measureQuality: the
    // quality figures of the new stream against the original, in words.
    const std::optional<std::string>& QualityLine() const { return qualityLine; }

private:
    // The prepared result, when it was made from the file as it is now and of this size.
    std::optional<CliJobResult> TakePrepared(const char* fileName, std::uint32_t fileSize);
    std::uint32_t UsePrepared(const char* fileName, const CliJobResult& prepared);
    std::uint32_t OptimizeMeasuringQuality(const char* fileName, std::uint32_t fileSize);

    PTOptAdapter optimizer;
    std::unique_ptr<CliJobs> ahead;
    std::optional<OvErrorCode> lastReadError;
    bool measureQuality;
    std::optional<std::string> qualityLine;
};

// The error that reading the file as a GIF (header, every frame) raises, or none.
std::optional<OvErrorCode> GIFReadError(const char* fileName);
