// PTOptParallel: runs independent per-frame work on several threads. The work for each frame must
// touch that frame only, so the result is the same whatever the thread count and order.
#pragma once

#include <cstdint>
#include <functional>

// One thread per core when threadCount is 0.
unsigned PTOptThreadCount(unsigned threadCount);

// Calls work(i) once for every i below count, on up to threadCount threads (0: one per core); the
// calling thread takes a share. Once a call throws, no further indices are started; after all threads
// have finished, the exception of the lowest failing index is thrown on, which is the one a plain loop
// would have thrown.
void ForEachInParallel(std::uint32_t count, unsigned threadCount, const std::function<void(std::uint32_t)>& work);
