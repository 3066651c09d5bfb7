#include "app/cli/CliOutput.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "app/MizerBrain.h"

namespace {

void WriteToStandardOutput(const std::string& source)
{
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(source.c_str());
    if (!bytes) throw OV_ERROR(errGeneral);
    if (std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size() || std::fflush(stdout) != 0) {
        throw OV_ERROR(errDiskFull);
    }
}

// A complete copy beside target first, under a name of its own that nobody could have planted a
// link at, then put in the place of whatever stands at target (a link there is replaced itself).
void WriteToFile(const std::string& source, const std::filesystem::path& target)
{
    std::error_code error;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    if (error) throw OV_ERROR(errGeneral);
    try {
        CopyWholeFile(source.c_str(), target.c_str());
    } catch (const OvErrorCode&) {
        // Raised here, so that it is reported as the failed write of an output.
        throw OV_ERROR(errGeneral);
    }
}

} // namespace

void CliOutput::Assign(const std::string& name, std::string target, std::string shown)
{
    outputs[name] = {std::move(target), std::move(shown)};
}

const std::string& CliOutput::TargetOf(const std::string& name) const
{
    const auto found = outputs.find(name);
    if (found == outputs.end()) throw OV_ERROR(errGeneral);
    return found->second.target;
}

const std::string& CliOutput::ShownName(const std::string& name) const
{
    const auto found = outputs.find(name);
    return found == outputs.end() ? name : found->second.shown;
}

void CliOutput::CheckTarget(const std::string& name) const
{
    const std::string& target = TargetOf(name);
    if (target == kStandardStream) return;
    std::error_code error;
    if (!std::filesystem::exists(target, error)) return;
    if (std::filesystem::equivalent(target, name, error)) throw OV_ERROR(errBadArgument);
    if (!force) throw OV_ERROR(errFileExists);
}

void CliOutput::Write(const std::string& name, const std::string& source) const
{
    const std::string& target = TargetOf(name);
    if (target == kStandardStream) {
        WriteToStandardOutput(source);
    } else {
        WriteToFile(source, target);
    }
}
