#include "app/cli/CliScratch.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "OvCode/OvErrorCode.h"
#include "PTOpt.h"
#include "app/MizerBrain.h"

namespace {

std::string MakeScratchFolder()
{
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "varivez-cli-XXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

} // namespace

CliScratch::CliScratch() : folder(MakeScratchFolder()) {}

CliScratch::~CliScratch()
{
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

std::string CliScratch::PathOf(const std::string& fileName) const
{
    if (folder.empty()) throw OV_ERROR(errGeneral);
    return folder + "/" + fileName;
}

std::uint32_t CliScratch::Optimize(PTOpt& engine, const std::string& name, std::uint32_t size, std::size_t index,
                                   std::string& resultPath) const
{
    const std::string copy = PathOf(std::to_string(index) + ".gif");
    // A block at a time, so that a large file is never held whole; never waits, should the name
    // have been given to a FIFO since it was measured.
    CopyWholeFile(name.c_str(), copy.c_str());
    const std::uint32_t newSize = engine.OptimizeGIFFile(copy.c_str(), size);
    if (newSize < size) {
        resultPath = copy;
    } else {
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }
    return newSize;
}

std::string CliScratch::Keep(std::FILE* in, const std::string& fileName) const
{
    const std::string path = PathOf(fileName);
    MizerFilePtr out(std::fopen(path.c_str(), "wb"));
    if (!out) throw OV_ERROR(errGeneral);
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        if (std::fwrite(buffer, 1, got, out.get()) != got) throw OV_ERROR(errDiskFull);
    }
    // Buffered bytes reach the file only when it is closed: a close that fails means a short copy.
    if (std::ferror(in) || std::fclose(out.release()) != 0) throw OV_ERROR(errGeneral);
    return path;
}
