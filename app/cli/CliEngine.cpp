#include "app/cli/CliEngine.h"

#include <algorithm>
#include <filesystem>

#include "OvCode/OvGIFFile.h"
#include "PTOptFrameReader.h"
#include "PTOptHost.h"
#include "PTOptParallel.h"
#include "PTOptRewrite.h"
#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"
#include "app/cli/CliJobs.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliQuality.h"
#include "app/cli/CliScratch.h"

namespace {

// Reads the frames as the engine does, a batch at a time, so that a long animation is held to the
// same memory limit as there.
void ReadEveryFrame(const char* fileName)
{
    PTOptFrameReader reader(fileName, OvGIFFile::kDefaultMemoryLimit, 1);
    while (reader.NextBatch()) {
    }
}

// The engine's surroundings when it works on a private copy: the driver's preferences, and no
// backup, since the file the user named is never written.
class CopyHost : public PTOptHost {
public:
    void MakeBackup(const char*) override {}
    bool ReadNumber(const char* name, std::uint32_t& value) override
    {
        MizerBrain* brain = TheMizerBrain();
        return brain != nullptr && brain->Prefs().ReadNumber(name, value);
    }
};

// Removes a file at the end of the scope, when there is one.
struct RemovedAtEnd {
    const std::string& path;
    ~RemovedAtEnd()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(path, ignored);
    }
};

// Files worked on at once share the cores: each file's frames get the cores left to it.
PTOptOptions SharedCores(PTOptOptions options, unsigned jobs)
{
    options.frameThreads = std::max(1u, PTOptThreadCount(0) / jobs);
    return options;
}

} // namespace

std::optional<OvErrorCode> GIFReadError(const char* fileName)
{
    try {
        ReadEveryFrame(fileName);
    } catch (const OvErrorCode& error) {
        return error;
    }
    return std::nullopt;
}

CliEngine::CliEngine(bool dryRun, bool measureQuality, const CliOutput* output)
    : measureQuality(measureQuality), output(output)
{
    PTOptOptions options = optimizer.Engine().GetOptions();
    options.dryRun = dryRun;
    // A dry run writes nothing, so the stream it would write is kept to be compared.
    options.keepStream = measureQuality && dryRun;
    optimizer.Engine().SetOptions(options);
}

CliEngine::~CliEngine() = default;

void CliEngine::UseCoding(OvLZWCoding coding)
{
    PTOptOptions options = optimizer.Engine().GetOptions();
    options.coding = coding;
    optimizer.Engine().SetOptions(options);
}

void CliEngine::UseLosslessPass()
{
    PTOptOptions options = optimizer.Engine().GetOptions();
    options.lossless = true;
    optimizer.Engine().SetOptions(options);
}

void CliEngine::WorkAhead(unsigned jobs, const std::vector<std::string>& names, WnPref& prefs)
{
    std::vector<std::string> gifNames;
    for (const std::string& name : names) {
        if (EndsWithNoCase(name, "GIF")) gifNames.push_back(name);
    }
    // With fewer files than jobs, the spare cores go to the frames of each file instead.
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, gifNames.size()));
    // The quality of a dry run is measured on the stream the engine kept, and that of a file rewritten
    // in place on a copy of its original made just before; jobs hand back neither.
    if (measureQuality) jobs = 1;
    if (jobs < 2) return;
    CliJobs::Preferences preferences;
    for (const char* name : kPTOptPreferenceNames) {
        std::uint32_t value = 0;
        preferences[name] = prefs.ReadNumber(name, value) ? std::optional(value) : std::nullopt;
    }
    ahead = std::make_unique<CliJobs>(jobs, SharedCores(optimizer.Engine().GetOptions(), jobs), std::move(preferences), std::move(gifNames));
}

std::optional<CliJobResult> CliEngine::TakePrepared(const char* fileName, std::uint32_t fileSize)
{
    if (!ahead) return std::nullopt;
    std::optional<CliJobResult> prepared = ahead->Take(fileName);
    if (!prepared || !prepared->prepared || prepared->size != fileSize || !(prepared->loaded == PTOptFileStamp::Of(fileName))) {
        return std::nullopt;
    }
    return prepared;
}

// What the engine does on a smaller result, with the optimized copy as the new content: the backup
// right before the file is first written, then the file replaced whole, provided it is still the
// version the copy was made from.
std::uint32_t CliEngine::UsePrepared(const char* fileName, const CliJobResult& prepared)
{
    lastReadError = prepared.readError;
    if (prepared.resultPath.empty()) return prepared.newSize;
    const RemovedAtEnd removed{prepared.resultPath};
    const std::optional<std::vector<std::uint8_t>> content = ReadWholeFile(prepared.resultPath.c_str());
    if (!content) throw OV_ERROR(errGeneral);
    MakeBackup(fileName);
    PTOptRewrite rewrite(fileName, &prepared.loaded);
    rewrite.Write(content->data(), content->size());
    rewrite.Commit();
    return prepared.newSize;
}

std::uint32_t CliEngine::OptimizeGIFFile(const char* fileName, std::uint32_t fileSize)
{
    lastReadError.reset();
    lastWritten.reset();
    lastQuality.reset();
    // A dry run writes nothing, so it measures the file itself wherever its result would go.
    if (output != nullptr && !optimizer.Engine().GetOptions().dryRun) return OptimizeToOutput(fileName, fileSize);
    if (const std::optional<CliJobResult> prepared = TakePrepared(fileName, fileSize)) return UsePrepared(fileName, *prepared);
    const std::uint32_t newSize = OptimizeInPlace(fileName, fileSize);
    // The optimizer treats a file it cannot read as no gain; the user wants to know the difference.
    if (newSize == fileSize) lastReadError = GIFReadError(fileName);
    return newSize;
}

// The road of the file itself, written in place or measured in a dry run.
std::uint32_t CliEngine::OptimizeInPlace(const char* fileName, std::uint32_t fileSize)
{
    if (!measureQuality) return optimizer.OptimizeGIFFile(fileName, fileSize);
    if (optimizer.Engine().GetOptions().dryRun) {
        const std::uint32_t newSize = optimizer.OptimizeGIFFile(fileName, fileSize);
        const std::vector<std::uint8_t> stream = optimizer.Engine().TakeKeptStream();
        if (newSize < fileSize) {
            lastQuality = CliQuality{stream.empty() ? std::nullopt : QualityOfCopy(fileName, CliScratchCopy::OfBytes(stream))};
        }
        return newSize;
    }
    // The original is gone once the file is rewritten, and the backup may be off or an older one.
    const CliScratchCopy original = CliScratchCopy::OfFile(fileName);
    const std::uint32_t newSize = optimizer.OptimizeGIFFile(fileName, fileSize);
    if (newSize < fileSize) lastQuality = CliQuality{QualityOfFile(original, fileName)};
    return newSize;
}

// The road of a file whose result goes elsewhere: a private copy is optimized (ahead by a job, or
// here), and the output receives the copy when it came out smaller, the file's own bytes otherwise,
// also when the engine failed on it (the failure is then passed on to be reported).
std::uint32_t CliEngine::OptimizeToOutput(const char* fileName, std::uint32_t fileSize)
{
    output->CheckTarget(fileName);
    std::optional<CliJobResult> result = TakePrepared(fileName, fileSize);
    if (!result) {
        try {
            result = OptimizeCopy(fileName, fileSize);
        } catch (const OvErrorCode&) {
            WriteOutput(fileName, "");
            throw;
        }
    }
    const RemovedAtEnd removed{result->resultPath};
    lastReadError = result->readError;
    WriteOutput(fileName, result->resultPath);
    // The file read is untouched, so the optimized copy that was written is compared with it.
    if (measureQuality && !result->resultPath.empty()) {
        lastQuality = CliQuality{QualityOfFiles(fileName, result->resultPath.c_str())};
    }
    return result->newSize;
}

// optimizedCopy: empty when the file's own bytes are to be written.
void CliEngine::WriteOutput(const char* fileName, const std::string& optimizedCopy)
{
    const bool optimized = !optimizedCopy.empty();
    output->Write(fileName, optimized ? optimizedCopy : std::string(fileName));
    lastWritten = CliWritten{output->TargetOf(fileName), optimized};
}

CliJobResult CliEngine::OptimizeCopy(const char* fileName, std::uint32_t fileSize)
{
    if (!scratch) scratch = std::make_unique<CliScratch>();
    CopyHost host;
    PTOpt engine(host, optimizer.Engine().GetOptions());
    CliJobResult result;
    result.size = fileSize;
    result.newSize = scratch->Optimize(engine, fileName, fileSize, 0, result.resultPath);
    if (result.newSize == fileSize) result.readError = GIFReadError(fileName);
    return result;
}

const std::string& CliEngine::ShownName(const std::string& name) const
{
    return output == nullptr ? name : output->ShownName(name);
}
