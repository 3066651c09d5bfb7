#include "app/MizerQuality.h"

#include <algorithm>
#include <system_error>

#include "OvCode/OvGIFScreen.h"

struct MizerQualityRequest::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // Written by the measuring thread before done is set, read by the asker only after.
    std::optional<OvGIFQuality> quality;
    std::optional<OvErrorCode> error;
};

namespace {

void MeasureInto(MizerQualityRequest::State& state, const std::string& originalPath, const std::string& optimizedPath)
{
    try {
        OvGIFScreen original(originalPath);
        OvGIFScreen optimized(optimizedPath);
        state.quality = CompareGIFScreens(original, optimized, [&state] { return state.cancelled.load(); });
    } catch (const OvErrorCode& error) {
        state.error = error;
    } catch (const std::bad_alloc&) {
        state.error = OV_ERROR(errOutOfMemory);
    }
    state.done.store(true, std::memory_order_release);
}

} // namespace

MizerQualityRequest::~MizerQualityRequest()
{
    state->cancelled = true;
}

bool MizerQualityRequest::Ready() const
{
    return state->done.load(std::memory_order_acquire);
}

const std::optional<OvGIFQuality>& MizerQualityRequest::Quality() const
{
    return state->quality;
}

const std::optional<OvErrorCode>& MizerQualityRequest::Error() const
{
    return state->error;
}

MizerQualityMeter::~MizerQualityMeter()
{
    for (Worker& worker : workers) worker.state->cancelled = true;
    for (Worker& worker : workers) worker.thread.join();
}

std::unique_ptr<MizerQualityRequest> MizerQualityMeter::Measure(const std::string& originalPath,
                                                                const std::string& optimizedPath)
{
    ReapFinished();
    auto state = std::make_shared<MizerQualityRequest::State>();
    try {
        // The thread holds its own share of the state, so the asker may drop its request at any time.
        std::thread thread([state, originalPath, optimizedPath] { MeasureInto(*state, originalPath, optimizedPath); });
        workers.push_back({state, std::move(thread)});
    } catch (const std::system_error&) {
        // No thread to be had: the request is over at once, with nothing measured.
        state->error = OV_ERROR(errGeneral);
        state->done = true;
    }
    return std::make_unique<MizerQualityRequest>(std::move(state));
}

void MizerQualityMeter::ReapFinished()
{
    const auto finished = std::partition(workers.begin(), workers.end(), [](const Worker& worker) { return !worker.state->done.load(); });
    for (auto worker = finished; worker != workers.end(); ++worker) worker->thread.join();
    workers.erase(finished, workers.end());
}
