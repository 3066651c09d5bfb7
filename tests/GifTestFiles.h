// Test helpers shared by the GIF tests: hand-made streams, temporary files and whole-file bytes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace gif_test {

using Bytes = std::vector<std::uint8_t>;

// A GIF stream assembled block by block.
class GifBuilder {
public:
    GifBuilder& Raw(std::initializer_list<int> values)
    {
        for (int value : values) bytes.push_back(std::uint8_t(value));
        return *this;
    }
    GifBuilder& Text(std::string_view text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    GifBuilder& Word(int value) { return Raw({value & 0xFF, value >> 8}); }
    // Signature, screen descriptor and a global table of colorCount entries (0: none); entry i is
    // (i, 2i, 3i).
    GifBuilder& Header(int width, int height, int colorCount = 2, std::string_view version = "89a")
    {
        Text("GIF").Text(version).Word(width).Word(height);
        int bits = 0;
        while (colorCount > (1 << bits)) ++bits;
        Raw({colorCount ? 0x80 | (bits - 1) : 0, 0, 0});
        return Table(colorCount);
    }
    GifBuilder& Table(int count, int scale = 1)
    {
        for (int i = 0; i < count; ++i) Raw({i * scale & 0xFF, 2 * i * scale & 0xFF, 3 * i * scale & 0xFF});
        return *this;
    }
    GifBuilder& Control(int packed, int delay, int transparentIndex)
    {
        return Raw({0x21, 0xF9, 4, packed}).Word(delay).Raw({transparentIndex, 0});
    }
    GifBuilder& Descriptor(int left, int top, int width, int height, int packed = 0)
    {
        return Raw({0x2C}).Word(left).Word(top).Word(width).Word(height).Raw({packed});
    }
    // One pixel of index 0, code size 2: clear, 0, end in 3 bits each.
    GifBuilder& Pixel1x1() { return Raw({0x02, 0x02, 0x44, 0x01, 0x00}); }
    // Indices 0, 1, 2, 3: the fourth code after the clear is 4 bits wide.
    GifBuilder& Pixels0123() { return Raw({0x02, 0x03, 0x44, 0x34, 0x05, 0x00}); }
    GifBuilder& Image1x1(int left = 0, int top = 0) { return Descriptor(left, top, 1, 1).Pixel1x1(); }
    GifBuilder& Image2x2() { return Descriptor(0, 0, 2, 2).Pixels0123(); }
    GifBuilder& Extension(int label, std::initializer_list<std::string_view> subBlocks)
    {
        Raw({0x21, label});
        for (std::string_view block : subBlocks) Raw({int(block.size())}).Text(block);
        return Raw({0});
    }
    GifBuilder& Trailer() { return Raw({0x3B}); }

    Bytes bytes;
};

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
