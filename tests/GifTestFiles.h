// Test helpers shared by the GIF codec tests: temporary files and whole-file bytes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace gif_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file in the test's temporary folder, removed when the object goes.
class TempFile {
public:
    TempFile()
    {
        static std::atomic<int> counter{0};
        path = (std::filesystem::path(testing::TempDir()) /
                ("varivez-gif-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".gif"))
                   .string();
    }
    explicit TempFile(const Bytes& bytes) : TempFile()
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::filesystem::remove(path); }

    const std::string& Path() const { return path; }
    Bytes Contents() const { return ReadAll(path); }

private:
    std::string path;
};

}  // namespace gif_test
