#include "OvCode/OvIndexedImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"

namespace {

// Adds the pixels of row in [begin, end) to the counters of their indices. Palette images hold long
// runs of one index, and a run is added in one step instead of one increment per pixel.
void CountIndexRuns(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end, std::uint32_t* counts)
{
    while (begin < end) {
        const std::uint32_t runEnd = OvIndexedImage::IndexRunEnd(row, begin, end);
        counts[row[begin]] += runEnd - begin;
        begin = runEnd;
    }
}

bool IsIdentity(const std::uint8_t* map)
{
    for (std::uint32_t index = 0; index < 256; ++index) {
        if (map[index] != index) return false;
    }
    return true;
}

}  // namespace

OvIndexedImage::OvIndexedImage(std::uint32_t width, std::uint32_t height, const OvColorTable* table,
                               OvRowBytesFunc rowBytesFunc, std::unique_ptr<OvBaseBuffer> buffer, bool clear)
    : OvRealImage(width, height, 8, 1, rowBytesFunc, std::move(buffer), kindIndexedImage, false),
      colorTable(table ? OvColorTable(*table) : OvColorTable(1))
{
    if (clear) ClearPixels();
}

OvIndexedImage::OvIndexedImage(const OvIndexedImage& image, OvRowBytesFunc rowBytesFunc,
                               std::unique_ptr<OvBaseBuffer> buffer)
    : OvIndexedImage(image.GetWidth(), image.GetHeight(), nullptr, rowBytesFunc, std::move(buffer), false)
{
    CopyFrom(image);
}

void OvIndexedImage::CopyFrom(const OvIndexedImage& image)
{
    if (&image == this) return;
    SetSize(image.GetWidth(), image.GetHeight());
    backgroundIndex = image.backgroundIndex;
    colorTable.Assign(image.colorTable);
    Paste(OvPoint{0, 0}, image);
    CopyInfoFrom(image);
}

std::unique_ptr<OvImage> OvIndexedImage::Clone() const
{
    auto copy = OV_NEW(OvIndexedImage, 0, 0);
    copy->CopyFrom(*this);
    return copy;
}

void OvIndexedImage::ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                             std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                             std::uint32_t blueOffset, std::uint8_t* dst) const
{
    // Pixel indices at or beyond the table's count read as black (ColorOrBlack), so a pixel index
    // never reads outside the table; the lookup is built once for all 256 possible indices.
    std::array<OvColor, 256> lookup;
    for (std::uint32_t index = 0; index < lookup.size(); ++index) lookup[index] = colorTable.ColorOrBlack(index);
    const OvPixelLock lock(*this);
    OvForEachDrawnPixel(rect, dstX, dstY, dstRowBytes, dstPixelBytes, dst,
                        [&](std::uint32_t x, std::uint32_t y, std::uint8_t* pixel) {
                            OvWriteColor(pixel, lookup[lock.Row(y)[x]], redOffset, greenOffset, blueOffset);
                        });
}

std::unique_ptr<OvImage> OvIndexedImage::Rotated(double angle) const
{
    // backgroundIndex may lie beyond the table like any pixel index; it then fills with black.
    return RotatedFill(angle, colorTable.ColorOrBlack(backgroundIndex));
}

std::unique_ptr<OvImage> OvIndexedImage::Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const
{
    return ScaledWith(0, newWidth, newHeight);
}

std::unique_ptr<OvRealImage> OvIndexedImage::NewOfSize(const OvRect& rect) const
{
    return OV_NEW(OvIndexedImage, rect.Width(), rect.Height(), &colorTable);
}

void OvIndexedImage::CheckPasteSource(const OvPoint&, const OvRealImage& src) const
{
    // Pixels are indices, so they keep their meaning only between images with equal palettes.
    const auto* indexed = dynamic_cast<const OvIndexedImage*>(&src);
    if (!indexed || colorTable.Differs(indexed->colorTable)) throw OV_ERROR(errBadValue);
}

void OvIndexedImage::ClearPixels()
{
    FillPixelBytes(backgroundIndex);
}

void OvIndexedImage::StartCounting(std::uint32_t* counts) const
{
    if (!counts) throw OV_ERROR(errBadArgument);
    std::fill_n(counts, std::min<std::uint32_t>(colorTable.GetCount(), 256), 0u);
}

void OvIndexedImage::CountColorUse(std::uint32_t* counts) const
{
    if (!counts) throw OV_ERROR(errBadArgument);
    if (width == 0 || height == 0 || rowBytes == 0 || ArePixelsLocked()) throw OV_ERROR(errBadValue);
    StartCounting(counts);
    const OvPixelLock lock(*this);
    for (std::uint32_t y = 0; y < height; ++y) CountIndexRuns(lock.Row(y), 0, width, counts);
}

void OvIndexedImage::CountColorUseMasked(std::uint32_t* counts, const OvBitmapImage* mask) const
{
    if (!mask) throw OV_ERROR(errBadArgument);
    // A mask of another size would be read outside its rows.
    if (mask->GetWidth() != width || mask->GetHeight() != height) throw OV_ERROR(errBadValue);
    StartCounting(counts);
    const OvPixelLock lock(*this);
    const OvPixelLock maskLock(*mask);
    const bool shownBit = mask->StoredBitOf(true);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = lock.Row(y);
        OvBitmapImage::ForEachStoredRun(maskLock.Row(y), 0, width, shownBit, [&](std::uint32_t begin, std::uint32_t end) {
            CountIndexRuns(row, begin, end, counts);
        });
    }
}

void OvIndexedImage::RemapIndices(const std::uint8_t* map)
{
    if (!map) throw OV_ERROR(errBadArgument);
    // Palette merges mostly find nothing to merge; their map then changes no pixel.
    if (IsIdentity(map)) return;
    const OvPixelLock lock(*this);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = lock.Row(y);
        // A run of one index maps to a run of one index.
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t runEnd = IndexRunEnd(row, x, width);
            std::fill(row + x, row + runEnd, map[row[x]]);
            x = runEnd;
        }
    }
}

void OvIndexedImage::ReplaceIndex(std::uint8_t from, std::uint8_t to)
{
    std::array<std::uint8_t, 256> map;
    std::iota(map.begin(), map.end(), 0);
    map[from] = to;
    RemapIndices(map.data());
}

std::uint32_t CountUsedColors(const std::uint32_t* counts, std::uint32_t n)
{
    return static_cast<std::uint32_t>(std::count_if(counts, counts + n, [](std::uint32_t c) { return c != 0; }));
}

std::uint32_t FindUnusedColor(const std::uint32_t* counts, std::uint32_t n, bool& found)
{
    const auto index = static_cast<std::uint32_t>(std::find(counts, counts + n, 0u) - counts);
    found = index < n;
    return index;
}
