/*
 * Runs work(i) for every index on a pool of threads: IndexDealer hands out indices from one atomic
 * counter, and each thread, including the caller, pulls indices until they run out or a failure
 * sets the stop flag. Helper threads are jthreads, so they are joined before the first failure is
 * rethrown.
 */
#include "PTOptParallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Indices are handed out one at a time, so a few large frames do not leave the other threads idle.
class IndexDealer {
public:
    IndexDealer(std::uint32_t count, const std::function<void(std::uint32_t)>& work) : count(count), work(work) {}

    void Work()
    {
        for (;;) {
            const std::uint32_t index = next.fetch_add(1);
            if (index >= count || stopped.load()) return;
            try {
                work(index);
            } catch (...) {
                NoteFailure(index, std::current_exception());
            }
        }
    }

    void ThrowFirstFailure() const
    {
        if (failure) std::rethrow_exception(failure);
    }

private:
    void NoteFailure(std::uint32_t index, std::exception_ptr error)
    {
        const std::lock_guard<std::mutex> lock(failureMutex);
        stopped.store(true);
        // Keeping the lowest failing index makes the thrown exception match what a plain loop
        // would throw.
        if (!failure || index < failedIndex) {
            failure = error;
            failedIndex = index;
        }
    }

    const std::uint32_t count;
    const std::function<void(std::uint32_t)>& work;
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::uint32_t failedIndex = 0;
};

}  // namespace

unsigned PTOptThreadCount(unsigned threadCount)
{
    // hardware_concurrency may report 0, so at least one thread is used.
    if (threadCount != 0) return threadCount;
    return std::max(1u, std::thread::hardware_concurrency());
}

void ForEachInParallel(std::uint32_t count, unsigned threadCount, const std::function<void(std::uint32_t)>& work)
{
    // Capped at count: count 3 with threadCount 8 gives 3 threads, two helpers plus the caller.
    const unsigned threads = std::min<std::uint32_t>(PTOptThreadCount(threadCount), count);
    if (threads <= 1) {
        for (std::uint32_t i = 0; i < count; ++i) work(i);
        return;
    }
    IndexDealer dealer(count, work);
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) {
            // A system out of threads gets the work done on the threads it could give.
            try {
                helpers.emplace_back([&dealer] { dealer.Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        dealer.Work();
    }
    // Reached only after the block has joined every helper, so failure is read without the lock.
    dealer.ThrowFirstFailure();
}
