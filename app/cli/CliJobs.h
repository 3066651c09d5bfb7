// CliJobs: optimizes the files of a run ahead of the driver on worker threads, so that several files
// are worked on at once while the driver still takes every result in queue order on its own thread
// (log lines, totals, backups and the report stay where they were, in the same order).
//
// A worker never touches a queued file: it optimizes a private copy in a scratch folder. The driver
// then puts the finished copy in place of the file, backing the file up right before, as the engine
// itself would have done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "PTOpt.h"
#include "PTOptRewrite.h"
#include "app/cli/CliScratch.h"

// What a worker made of one file.
struct CliJobResult {
    // False when the worker could not finish (unreadable or empty file, an error on the way, no
    // scratch space): the driver then optimizes the file itself, as with one job.
    bool prepared = false;
    PTOptFileStamp loaded;       // the version of the file that was optimized
    std::uint32_t size = 0;      // its size
    std::uint32_t newSize = 0;   // what the engine returned
    std::optional<OvErrorCode> readError;  // as GIFReadError, when newSize equals size
    std::string resultPath;      // the optimized copy, when the file is to be replaced
};

class CliJobs {
public:
    // Preference values as the engine would read them, none for an unreadable one.
    using Preferences = std::map<std::string, std::optional<std::uint32_t>>;

    // Starts jobs workers over names (in queue order) with the engine's options.
    CliJobs(unsigned jobs, PTOptOptions options, Preferences preferences, std::vector<std::string> names);
    // Lets the files in hand finish and drops the rest; the scratch folder goes with the object.
    ~CliJobs();
    CliJobs(const CliJobs&) = delete;
    CliJobs& operator=(const CliJobs&) = delete;

    // The result for name, once it is ready; none when name is not among the names still ahead.
    // Names ahead of it are given up: the driver has passed them by.
    std::optional<CliJobResult> Take(const std::string& name);

private:
    struct Job {
        std::string name;
        bool done = false;
        CliJobResult result;
    };

    void Work();
    // The next job a worker may start, none when the run is over or stopping.
    std::optional<std::size_t> NextJob();
    CliJobResult Prepare(const std::string& name, std::size_t index) const;
    std::uint32_t Optimize(const std::string& name, std::uint32_t size, std::size_t index, CliJobResult& result) const;

    PTOptOptions options;
    Preferences preferences;
    CliScratch scratch;
    std::size_t aheadLimit;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Job> queue;
    std::size_t nextToStart = 0;
    std::size_t nextToTake = 0;
    bool stopping = false;
    std::vector<std::jthread> workers;
};
