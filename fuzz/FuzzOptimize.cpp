// Fuzz target: the whole engine (OptimizeGIFFile, both passes or the lossless pass) on a scratch copy
// of arbitrary bytes.
// Whatever the file holds, the engine must not crash or leak, must leave no temporary file behind,
// must keep the file byte for byte unless it reports a smaller size, and a rewritten file must have
// exactly that size and load again with the same screen and number of frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PTOpt.h"
#include "PTOptHost.h"

namespace {

// Small enough that the engine's passes over one input stay well under a second.
constexpr std::uint64_t kEngineMemoryLimit = std::uint64_t(4) << 20;

class FuzzHost : public PTOptHost {
public:
    void MakeBackup(const char*) override { ++backups; }
    bool ReadNumber(const char* name, std::uint32_t& value) override
    {
        // Single frames are cropped too, so that the crop steps see every input.
        if (std::string(name) != "ALLOWCROP") return false;
        value = 1;
        return true;
    }

    int backups = 0;
};

// A folder of its own for each input, removed with everything in it when the input is done (the
// fuzzer may end the process without running exit handlers).
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varivez-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t EntriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The input's length picks the engine's mode (the usual passes, with the best coding, or the lossless
// pass), so that every mode meets every kind of input.
PTOptOptions OptionsFor(std::size_t size)
{
    PTOptOptions options{.memoryLimit = kEngineMemoryLimit};
    if (size % 3 == 1) options.coding = OvLZWCoding::best;
    if (size % 3 == 2) options.lossless = true;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ScratchFolder folder;
    const std::filesystem::path path = folder.path / "input.gif";
    const std::vector<std::uint8_t> original(data, data + size);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const std::unique_ptr<OvAnimation> before = LoadGIFAnimation(path.c_str(), kEngineMemoryLimit);

    FuzzHost host;
    PTOpt engine(host, OptionsFor(size));
    std::uint32_t result = std::uint32_t(size);
    bool failed = false;
    try {
        result = engine.OptimizeGIFFile(path.c_str(), std::uint32_t(size));
    } catch (OvErrorCode) {
        failed = true;  // measuring or writing failed: the file must be as it was
    }

    FUZZ_CHECK(EntriesIn(folder.path) == 1);
    FUZZ_CHECK(result <= size);
    if (result == size) {
        FUZZ_CHECK(ReadBytes(path) == original);
        FUZZ_CHECK(failed || host.backups == 0);
    } else {
        FUZZ_CHECK(before != nullptr);
        FUZZ_CHECK(host.backups == 1);
        FUZZ_CHECK(std::filesystem::file_size(path) == result);
        const std::unique_ptr<OvAnimation> after = LoadGIFAnimation(path.c_str(), kEngineMemoryLimit);
        FUZZ_CHECK(after != nullptr);
        FUZZ_CHECK(after->Count() == before->Count());
        FUZZ_CHECK(after->GetWidth() == before->GetWidth() && after->GetHeight() == before->GetHeight());
    }
    return 0;
}
