// CliEngine: the optimizer as varivez-cli runs it, and why a file it left alone was left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFile.h"
#include "app/MizerEngine.h"
#include "app/PTOptAdapter.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliQuality.h"

class CliJobs;
struct CliJobResult;
class CliScratch;
class WnPref;

class CliEngine : public MizerEngine {
public:
    // dryRun: measure and return the size the file would get, but write nothing and make no backup.
    // measureQuality: compare every file made smaller with its original (see LastQuality); files are
    // then worked on one at a time.
    // output: when given, every file is optimized as a private copy and the result goes to the
    // file's output; the file itself is never written and no backup is made.
    explicit CliEngine(bool dryRun, bool measureQuality = false, const CliOutput* output = nullptr);
    ~CliEngine() override;

    // How the frames written are encoded (the greedy coding until set); set before WorkAhead.
    void UseCoding(OvLZWCoding coding);
    // Every file gets the engine's lossless pass instead of its usual passes.
    void UseLosslessPass();

    // Optimizes the GIF files among names (the queue, in order) on jobs threads ahead of the driver;
    // calls for them then take the prepared results in turn. With one job (or one file), nothing is
    // done ahead and the engine works on the frames of each file with every core.
    // The engine's preferences are read from prefs here, on the calling thread.
    void WorkAhead(unsigned jobs, const std::vector<std::string>& names, WnPref& prefs);

    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override;

    // After a call that left the file as it was: the error that reading it as a GIF raises, or none
    // when it reads whole (it simply could not be made smaller).
    const std::optional<OvErrorCode>& LastReadError() const { return lastReadError; }
    // After a call that wrote the result elsewhere: where, and which bytes.
    const std::optional<CliWritten>& LastWritten() const { return lastWritten; }
    // After a call that made the file smaller (or would have, in a dry run) with measureQuality: the
    // new stream, as written in place or elsewhere or as it would be, against the original.
    const std::optional<CliQuality>& LastQuality() const { return lastQuality; }
    // How the report names a queued file.
    const std::string& ShownName(const std::string& name) const;

private:
    // The prepared result, when it was made from the file as it is now and of this size.
    std::optional<CliJobResult> TakePrepared(const char* fileName, std::uint32_t fileSize);
    std::uint32_t UsePrepared(const char* fileName, const CliJobResult& prepared);
    std::uint32_t OptimizeInPlace(const char* fileName, std::uint32_t fileSize);
    std::uint32_t OptimizeToOutput(const char* fileName, std::uint32_t fileSize);
    CliJobResult OptimizeCopy(const char* fileName, std::uint32_t fileSize);
    void WriteOutput(const char* fileName, const std::string& optimizedCopy);

    PTOptAdapter optimizer;
    bool measureQuality;
    const CliOutput* output;
    std::unique_ptr<CliScratch> scratch;
    std::unique_ptr<CliJobs> ahead;
    std::optional<OvErrorCode> lastReadError;
    std::optional<CliWritten> lastWritten;
    std::optional<CliQuality> lastQuality;
};

// The error that reading the file as a GIF (header, every frame) raises, or none.
std::optional<OvErrorCode> GIFReadError(const char* fileName);
