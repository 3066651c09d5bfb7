// Small helpers shared by the image-model tests: raising checks and pixel access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvRealImage.h"

// Runs action and checks that it raises an OvErrorCode with the expected code.
template <class Action>
void ExpectError(std::uint32_t code, Action action)
{
    try {
        action();
        ADD_FAILURE() << "no error raised, expected code " << code;
    } catch (const OvErrorCode& error) {
        EXPECT_EQ(error.GetCode(), code) << "raised in " << error.GetFileName() << ":" << error.GetLine();
    }
}

// The whole pixel store, row 0 first.
inline std::vector<std::uint8_t> StoreBytes(const OvRealImage& image)
{
    const OvPixelLock lock(image);
    const std::uint8_t* base = lock.Base();
    return {base, base + static_cast<std::size_t>(image.GetHeight()) * image.GetRowBytes()};
}

inline void SetStoreBytes(OvRealImage& image, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(image.GetHeight()) * image.GetRowBytes());
    const OvPixelLock lock(image);
    std::memcpy(lock.Base(), bytes.data(), bytes.size());
}

// Reads the whole image as RGB, 3 bytes per pixel.
inline std::vector<std::uint8_t> AsRGB(const OvImage& image)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.GetWidth()) * image.GetHeight() * 3 + 1, 0xEE);
    image.ReadRGB(OvRect{0, 0, image.GetHeight(), image.GetWidth()}, 0, 0, image.GetWidth() * 3, 3, 0, 1, 2, rgb.data());
    rgb.pop_back();
    return rgb;
}
