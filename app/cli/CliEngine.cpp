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
#include "app/cli/CliQuality.h"

namespace {

// Reads the frames as the engine does, a batch at a time, so that a long animation is held to the
// same memory limit as there.
void ReadEveryFrame(const char* fileName)
{
    PTOptFrameReader reader(fileName, OvGIFFile::kDefaultMemoryLimit, 1);
    while (reader.NextBatch()) {
    }
}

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

CliEngine::CliEngine(bool dryRun, bool measureQuality) : measureQuality(measureQuality)
{
    PTOptOptions options = optimizer.Engine().GetOptions();
    options.dryRun = dryRun;
    options.keepStream = measureQuality && dryRun;
    optimizer.Engine().SetOptions(options);
}

CliEngine::~CliEngine() = default;

void CliEngine::WorkAhead(unsigned jobs, const std::vector<std::string>& names, WnPref& prefs)
{
    std::vector<std::string> gifNames;
    for (const std::string& name : names) {
        if (EndsWithNoCase(name, "GIF")) gifNames.push_back(name);
    }
    // With fewer files than jobs, the spare cores go to the frames of each file instead.
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, gifNames.size()));
    // The quality of a dry run is measured on the stream the engine kept, which jobs do not hand back.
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
    const struct RemovedAtEnd {
        const std::string& path;
        ~RemovedAtEnd()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removed{prepared.resultPath};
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
    qualityLine.reset();
    if (const std::optional<CliJobResult> prepared = TakePrepared(fileName, fileSize)) return UsePrepared(fileName, *prepared);
    const std::uint32_t newSize =
        measureQuality ? OptimizeMeasuringQuality(fileName, fileSize) : optimizer.OptimizeGIFFile(fileName, fileSize);
    // The optimizer treats a file it cannot read as no gain; the user wants to know the difference.
    if (newSize == fileSize) lastReadError = GIFReadError(fileName);
    return newSize;
}

std::uint32_t CliEngine::OptimizeMeasuringQuality(const char* fileName, std::uint32_t fileSize)
{
    if (optimizer.Engine().GetOptions().dryRun) {
        const std::uint32_t newSize = optimizer.OptimizeGIFFile(fileName, fileSize);
        const std::vector<std::uint8_t> stream = optimizer.Engine().TakeKeptStream();
        if (newSize < fileSize) {
            qualityLine = DescribeQuality(stream.empty() ? std::nullopt : QualityOfCopy(fileName, CliScratchCopy::OfBytes(stream)));
        }
        return newSize;
    }
    // The original is gone once the file is rewritten, and the backup may be off or an older one.
    const CliScratchCopy original = CliScratchCopy::OfFile(fileName);
    const std::uint32_t newSize = optimizer.OptimizeGIFFile(fileName, fileSize);
    if (newSize < fileSize) qualityLine = DescribeQuality(QualityOfFile(original, fileName));
    return newSize;
}
