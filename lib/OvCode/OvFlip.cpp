/*
 * Mirrors pixel rows left to right and flips rows top to bottom, in place on raw rows, and applies
 * these to a clone to make flipped copies of an OvRealImage. MirrorRows picks one of three
 * routines from bits per sample and samples per pixel: a bit routine, a 32-bit word routine or a
 * byte-run routine. FlipRows exchanges whole strides, as words when the stride is a multiple of 4.
 * ChangedCopy clones the image, locks the clone's pixels and hands their base to the chosen
 * routine, so the source image is left as it is.
 */
#include "OvCode/OvFlip.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvRealImage.h"

namespace {

// Pixel rows need not be aligned for 32-bit access, so words move through memcpy.
void SwapWords(std::uint8_t* a, std::uint8_t* b)
{
    std::uint32_t wordA;
    std::uint32_t wordB;
    std::memcpy(&wordA, a, 4);
    std::memcpy(&wordB, b, 4);
    std::memcpy(a, &wordB, 4);
    std::memcpy(b, &wordA, 4);
}

} // namespace

void MirrorPixels32(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        // The row offset is computed in size_t so that y * stride cannot wrap in 32 bits on large
        // images.
        std::uint8_t* row = pixels + std::size_t{y} * stride;
        // Only the first width / 2 pixels are visited, each exchanged with its mirror. With width
        // 5 this swaps 0 with 4 and 1 with 3, and the middle pixel stays.
        for (std::uint32_t x = 0; x < width / 2; ++x) SwapWords(row + 4 * x, row + 4 * (width - 1 - x));
    }
}

void MirrorPixelsBytes(std::uint8_t* pixels, std::uint32_t bytesPerPixel, std::uint32_t stride,
                       std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + std::size_t{y} * stride;
        for (std::uint32_t x = 0; x < width / 2; ++x) {
            // Byte offsets are widened before multiplying. The run of bytesPerPixel bytes at each
            // end is exchanged as a whole, so the sample order inside a pixel is kept.
            std::uint8_t* left = row + std::size_t{x} * bytesPerPixel;
            std::uint8_t* right = row + std::size_t{width - 1 - x} * bytesPerPixel;
            std::swap_ranges(left, left + bytesPerPixel, right);
        }
    }
}

void MirrorBits(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + std::size_t{y} * stride;
        for (std::uint32_t x = 0; x < width / 2; ++x) {
            // The left bit is saved before it is overwritten by its mirror, then written to the
            // mirrored position.
            const bool left = OvBitmapImage::StoredBitAt(row, x);
            OvBitmapImage::SetStoredBitAt(row, x, OvBitmapImage::StoredBitAt(row, width - 1 - x));
            OvBitmapImage::SetStoredBitAt(row, width - 1 - x, left);
        }
    }
}

void FlipRows32(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t wordsPerRow, std::uint32_t height)
{
    // Only height / 2 row pairs are exchanged; the middle row of an odd height stays where it is.
    for (std::uint32_t y = 0; y < height / 2; ++y) {
        std::uint8_t* top = pixels + std::size_t{y} * stride;
        std::uint8_t* bottom = pixels + std::size_t{height - 1 - y} * stride;
        for (std::uint32_t word = 0; word < wordsPerRow; ++word) SwapWords(top + 4 * word, bottom + 4 * word);
    }
}

void FlipRowsBytes(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t bytesPerRow, std::uint32_t height)
{
    for (std::uint32_t y = 0; y < height / 2; ++y) {
        std::uint8_t* top = pixels + std::size_t{y} * stride;
        std::swap_ranges(top, top + bytesPerRow, pixels + std::size_t{height - 1 - y} * stride);
    }
}

void MirrorRows(std::uint8_t* pixels, std::uint16_t bitsPerSample, std::uint16_t samplesPerPixel,
                std::uint32_t stride, std::uint32_t width, std::uint32_t height)
{
    // Bytes per pixel come from samples × bits / 8. For example, 16 bits × 3 samples gives 6 bytes
    // and 8 × 3 gives 3. Eight-bit, four-sample pixels take the word routine instead.
    if (bitsPerSample == 1)
        MirrorBits(pixels, stride, width, height);
    else if (bitsPerSample == 8 && samplesPerPixel == 4)
        MirrorPixels32(pixels, stride, width, height);
    else
        MirrorPixelsBytes(pixels, std::uint32_t{samplesPerPixel} * bitsPerSample / 8, stride, width, height);
}

void FlipRows(std::uint8_t* pixels, std::uint32_t stride, std::uint32_t height)
{
    // The whole stride is swapped, padding included. A stride of 12 moves 3 words per row; a
    // stride of 10 goes byte by byte.
    if (stride % 4 == 0)
        FlipRows32(pixels, stride, stride / 4, height);
    else
        FlipRowsBytes(pixels, stride, stride, height);
}

namespace {

// A copy of the image with its pixels changed in place by change(copy, pixels); images without pixels
// are copied as they are.
template <class Change>
std::unique_ptr<OvImage> ChangedCopy(const OvRealImage& image, Change change)
{
    std::unique_ptr<OvImage> copy = image.Clone();
    // The cast relies on Clone of an OvRealImage yielding an OvRealImage.
    auto& real = static_cast<OvRealImage&>(*copy);
    // An image with no width or height is returned as cloned, without locking pixels that do not
    // exist.
    if (real.GetWidth() != 0 && real.GetHeight() != 0) {
        // The lock is held while change runs and is released at the end of this block, before the
        // copy is returned.
        const OvPixelLock lock(real);
        change(real, lock.Base());
    }
    return copy;
}

} // namespace

std::unique_ptr<OvImage> OvRealImage::FlippedHorizontally() const
{
    return ChangedCopy(*this, [](const OvRealImage& copy, std::uint8_t* pixels) {
        // The row bytes serve as the stride, so any padding at a row's end is stepped over, not
        // mirrored.
        MirrorRows(pixels, copy.GetBitsPerSample(), copy.GetSamplesPerPixel(), copy.GetRowBytes(), copy.GetWidth(),
                   copy.GetHeight());
    });
}

std::unique_ptr<OvImage> OvRealImage::FlippedVertically() const
{
    return ChangedCopy(*this, [](const OvRealImage& copy, std::uint8_t* pixels) {
        FlipRows(pixels, copy.GetRowBytes(), copy.GetHeight());
    });
}
