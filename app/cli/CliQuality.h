// CliQuality: the quality figures of --quality: an optimized stream compared with its original as a
// viewer sees both (see OvGIFQuality), without writing any file a user could see.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OvCode/OvGIFQuality.h"

// A temporary file without a name, gone when this goes: never seen in any folder.
class CliScratchCopy {
public:
    // Empty; throws errGeneral when no such file can be made.
    CliScratchCopy();
    // Holds bytes, or a copy of the regular file at path (errGeneral when it cannot be read).
    static CliScratchCopy OfBytes(const std::vector<std::uint8_t>& bytes);
    static CliScratchCopy OfFile(const char* path);

    // The descriptor, positioned at the start.
    int RewoundHandle() const;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void Append(const void* data, std::size_t size);
    std::unique_ptr<std::FILE, Closer> file;
};

// What --quality found for one file made smaller.
struct CliQuality {
    // None when either stream could not be read back as a GIF.
    std::optional<OvGIFQuality> figures;
};

// The original file against the stream that was or would be written; none when either cannot be
// read as a GIF.
std::optional<OvGIFQuality> QualityOfCopy(const char* originalPath, const CliScratchCopy& optimized);
std::optional<OvGIFQuality> QualityOfFile(const CliScratchCopy& original, const char* optimizedPath);
std::optional<OvGIFQuality> QualityOfFiles(const char* originalPath, const char* optimizedPath);

// "quality: worst PSNR 41.3 dB (frame 4), 0 pixels changed visibility", and the like.
std::string DescribeQuality(const std::optional<OvGIFQuality>& quality);
