#include "app/cli/CliEngine.h"

#include <cstring>
#include <fstream>

#include "OvCode/OvErrorCode.h"

namespace {

// Stand-in until the optimizer is wired in: checks the GIF signature and leaves every file as it is.
class SignatureCheckEngine : public MizerEngine {
public:
    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override
    {
        char signature[6] = {};
        std::ifstream(fileName, std::ios::binary).read(signature, sizeof signature);
        if (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0) throw OV_ERROR(errNotGIF);
        return fileSize;
    }
};

} // namespace

std::unique_ptr<MizerEngine> MakeCliEngine(bool)
{
    return std::make_unique<SignatureCheckEngine>();
}
