// MizerQuality: quality figures of a file against its original, measured on threads of their own so
// that a long recording never holds up the thread that asked (see CompareGIFScreens).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFQuality.h"

// One measurement as the asker sees it. Dropping it abandons the measurement: its thread stops
// before the next frame.
class MizerQualityRequest {
public:
    struct State;
    explicit MizerQualityRequest(std::shared_ptr<State> state) : state(std::move(state)) {}
    ~MizerQualityRequest();
    MizerQualityRequest(const MizerQualityRequest&) = delete;
    MizerQualityRequest& operator=(const MizerQualityRequest&) = delete;

    // True once the figures, or the error that kept them from being measured, are there.
    bool Ready() const;
    // Once Ready: the figures, or nothing when an error (Error) stopped the measurement.
    const std::optional<OvGIFQuality>& Quality() const;
    const std::optional<OvErrorCode>& Error() const;

private:
    std::shared_ptr<State> state;
};

// Starts measurements and owns their threads: ending it abandons the measurements still running and
// waits for their threads, which stop before their next frame.
class MizerQualityMeter {
public:
    MizerQualityMeter() = default;
    ~MizerQualityMeter();
    MizerQualityMeter(const MizerQualityMeter&) = delete;
    MizerQualityMeter& operator=(const MizerQualityMeter&) = delete;

    // Starts measuring the file at optimizedPath against the one at originalPath. A file that cannot
    // be read gives its error; a cancelled one errCancelled.
    std::unique_ptr<MizerQualityRequest> Measure(const std::string& originalPath, const std::string& optimizedPath);

private:
    struct Worker {
        std::shared_ptr<MizerQualityRequest::State> state;
        std::thread thread;
    };
    // Joins the threads whose measurements are over.
    void ReapFinished();

    std::vector<Worker> workers;
};
