// OvGIFRecode: a finished GIF stream made shorter in its LZW codes only, for streams whose frames
// were coded quickly and are about to be kept.
#pragma once

#include <cstdint>
#include <vector>

// How the frames of a stream that is kept are coded: greedy is what the writer writes (OvLZWEncoder);
// best codes each frame again with OvLZWParseEncoder where that comes out shorter.
enum class OvLZWCoding { greedy, best };

// The stream with each image's LZW data coded again by OvLZWParseEncoder (same minimum code size,
// same indices) where that is shorter; every other byte stays as it is, so every decoder shows the
// same pixels from both. errBadData when the stream is not a complete, well-formed GIF stream.
std::vector<std::uint8_t> RecodeGIFImageData(const std::vector<std::uint8_t>& stream);
