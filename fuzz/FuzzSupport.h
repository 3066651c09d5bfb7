// Shared pieces of the fuzz targets: a GIF stream held in an anonymous in-memory file, a scratch
// folder for the targets that need a real path, and the check that ends a run with a report.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "OvCode/OvGIFFile.h"

// A finding: libFuzzer keeps the input that got here and reports it like a crash.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Decoding every frame of a fuzzed file may take this much; the fuzzer's own memory ceiling lies far
// above it, so a file that would need more is refused by the reader, not reported as a finding.
constexpr std::uint64_t kFuzzMemoryLimit = std::uint64_t(64) << 20;

// An anonymous file holding bytes, read through its descriptor as the reader reads a disk file.
inline int MemoryFileOf(const std::uint8_t* data, std::size_t size)
{
    const int handle = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    FUZZ_CHECK(handle >= 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(handle, data + done, size - done);
        FUZZ_CHECK(put > 0);
        done += static_cast<std::size_t>(put);
    }
    FUZZ_CHECK(::lseek(handle, 0, SEEK_SET) == 0);
    return handle;
}

// Whether nothing holds the descriptor open any more (the file layer must close what it adopted).
inline bool IsClosed(int handle)
{
    return ::fcntl(handle, F_GETFD) == -1 && errno == EBADF;
}

// The whole content of an open descriptor, from its start.
inline std::vector<std::uint8_t> ContentOf(int handle)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(handle, 0, SEEK_END)));
    FUZZ_CHECK(::pread(handle, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// Closes a file that an error left open; the descriptor is then the file layer's to close.
inline void CloseIfOpen(OvGIFFile& file)
{
    if (!file.IsOpen()) return;
    try {
        file.Close();
    } catch (OvErrorCode) {
    }
}
