#include "app/cli/CliJobs.h"

#include <algorithm>

#include "PTOptHost.h"
#include "app/MizerBrain.h"
#include "app/cli/CliEngine.h"

namespace {

// The engine's surroundings on a worker: preferences from the copy taken on the driver's thread,
// and no backup, since the engine rewrites a scratch copy; the queued file is backed up by the
// driver when it takes the result.
class WorkerHost : public PTOptHost {
public:
    explicit WorkerHost(const CliJobs::Preferences& preferences) : preferences(preferences) {}

    void MakeBackup(const char*) override {}
    bool ReadNumber(const char* name, std::uint32_t& value) override
    {
        const auto found = preferences.find(name);
        if (found == preferences.end() || !found->second) return false;
        value = *found->second;
        return true;
    }

private:
    const CliJobs::Preferences& preferences;
};

}  // namespace

CliJobs::CliJobs(unsigned jobs, PTOptOptions options, Preferences preferences, std::vector<std::string> names)
    : options(options), preferences(std::move(preferences)),
      // Finished copies wait on disk, so workers may run a little ahead of the driver without
      // holding more memory than the files in hand.
      aheadLimit(2 * std::size_t{jobs})
{
    for (std::string& name : names) queue.push_back({std::move(name), false, {}});
    for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { Work(); });
}

CliJobs::~CliJobs()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::jthread& worker : workers) worker.join();
}

std::optional<CliJobResult> CliJobs::Take(const std::string& name)
{
    std::unique_lock lock(mutex);
    const auto ahead = std::find_if(queue.begin() + static_cast<std::ptrdiff_t>(nextToTake), queue.end(),
                                    [&](const Job& job) { return job.name == name; });
    if (ahead == queue.end()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(ahead - queue.begin());
    nextToTake = index + 1;
    changed.notify_all();
    changed.wait(lock, [&] { return queue[index].done; });
    return std::move(queue[index].result);
}

void CliJobs::Work()
{
    while (const std::optional<std::size_t> index = NextJob()) {
        CliJobResult result = Prepare(queue[*index].name, *index);
        {
            const std::lock_guard lock(mutex);
            queue[*index].result = std::move(result);
            queue[*index].done = true;
        }
        changed.notify_all();
    }
}

std::optional<std::size_t> CliJobs::NextJob()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || nextToStart >= queue.size() || nextToStart < nextToTake + aheadLimit; });
    if (stopping || nextToStart >= queue.size()) return std::nullopt;
    return nextToStart++;
}

CliJobResult CliJobs::Prepare(const std::string& name, std::size_t index) const
{
    CliJobResult result;
    // Stamped before anything is read, so that any change made later is seen when the result is
    // taken.
    result.loaded = PTOptFileStamp::Of(name.c_str());
    result.size = ReadFileSize(name.c_str());
    if (result.size == 0) return result;
    try {
        result.newSize = Optimize(name, result.size, index, result);
        if (result.newSize == result.size) result.readError = GIFReadError(name.c_str());
        result.prepared = true;
    } catch (...) {
        // Whatever stopped the worker (an error of the engine or of the scratch copy) is met again,
        // and reported as with one job, when the driver optimizes the file itself.
    }
    return result;
}

std::uint32_t CliJobs::Optimize(const std::string& name, std::uint32_t size, std::size_t index, CliJobResult& result) const
{
    WorkerHost host(preferences);
    PTOpt engine(host, options);
    // A dry run reads the file and writes nothing, so it may read the queued file itself.
    if (options.dryRun) return engine.OptimizeGIFFile(name.c_str(), size);
    return scratch.Optimize(engine, name, size, index, result.resultPath);
}
