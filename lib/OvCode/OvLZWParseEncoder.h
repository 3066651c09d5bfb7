// OvLZWParseEncoder: compresses the pixel indices of one GIF frame into LZW sub-blocks of an open
// file, spending more work than OvLZWEncoder for a shorter stream. It chooses how the pixels are cut
// into strings and where the table is cleared; every choice is between streams that decode to the
// same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OvFile;

// The pixels of all EncodeRows calls form one sequence, encoded as a whole by Finish: the choices
// look ahead over pixels not yet seen when a row ends.
//
// Cutting: the longest string of the table is taken, except that once the table is full a shorter
// one is taken where it lets the string after it reach further (one step of look-ahead).
// Clearing: once the table is full, the next stretch of pixels is encoded both ways, on with the
// full table and afresh after a clear code, and the shorter way is taken; a full table may so
// serve to the end of the frame.
class OvLZWParseEncoder {
public:
    // Writes the minimum code size byte (1 is raised to 2).
    void Start(OvFile& file, std::uint8_t codeSize);
    // Takes rowCount rows of width pixels, the first at rowStart, each next one rowStep bytes on.
    void EncodeRows(const std::uint8_t* rowStart, std::uint32_t width, std::uint32_t rowCount, std::size_t rowStep);
    // Encodes every pixel taken, then writes the sub-blocks and the terminator.
    void Finish();

private:
    OvFile* file = nullptr;
    std::uint8_t minimumCodeSize = 0;
    std::vector<std::uint8_t> pixels;
};
