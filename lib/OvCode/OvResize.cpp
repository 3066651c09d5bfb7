#include "OvCode/OvResize.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvMakeInvColorMap.h"
#include "OvCode/OvNearestColor.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvRGBImage.h"
#include "OvCode/OvRotate.h"

namespace {

constexpr std::uint32_t kBytesPerRGB = 3;
constexpr std::uint32_t kMaxChannel = 255;

// A part of one span that falls into one cell: the cell's index and the overlap in 1/1,024 units.
struct Piece {
    std::uint32_t cell;
    std::uint32_t overlap;
};
using SpanPieces = std::vector<std::vector<Piece>>;

// Length of one of `count` spans that share `cells` pixels, in 1/1,024 units, rounded down. A ratio
// beyond what the fixed point can express (a step of 0) would lose every pixel, so it is refused.
std::uint32_t FixedStep(std::uint32_t cells, std::uint32_t count)
{
    if (count == 0) throw OV_ERROR(errBadValue);
    const std::uint64_t step = std::uint64_t{cells} * kFixedOne / count;
    if (step == 0 || step > UINT32_MAX) throw OV_ERROR(errBadValue);
    return static_cast<std::uint32_t>(step);
}

// Span i runs from i × step to (i + 1) × step and is cut at every cell border (each 1,024 units).
SpanPieces CutSpans(std::uint32_t count, std::uint32_t step, std::uint32_t cellCount)
{
    SpanPieces spans(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t start = std::uint64_t{i} * step;
        const std::uint64_t end = start + step;
        for (std::uint64_t cell = start / kFixedOne; cell < cellCount && cell * kFixedOne < end; ++cell) {
            const std::uint64_t from = std::max(start, cell * kFixedOne);
            const std::uint64_t to = std::min(end, (cell + 1) * kFixedOne);
            spans[i].push_back({static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(to - from)});
        }
    }
    return spans;
}

// Calls add(srcX, srcY, dstX, dstY, area) for every overlap of a source pixel's span with a destination
// pixel; area is the overlap's width times height, at most 2^20.
template <class Add>
void SpreadSourcePixels(std::uint32_t srcWidth, std::uint32_t srcHeight, std::uint32_t dstWidth,
                        std::uint32_t dstHeight, Add add)
{
    const SpanPieces columns = CutSpans(srcWidth, FixedStep(dstWidth, srcWidth), dstWidth);
    const SpanPieces rows = CutSpans(srcHeight, FixedStep(dstHeight, srcHeight), dstHeight);
    for (std::uint32_t sy = 0; sy < srcHeight; ++sy)
        for (const Piece& row : rows[sy])
            for (std::uint32_t sx = 0; sx < srcWidth; ++sx)
                for (const Piece& column : columns[sx]) add(sx, sy, column.cell, row.cell, column.overlap * row.overlap);
}

// Calls store(dstX, dstY, mean) for every destination pixel, mean being the area-weighted red, green and
// blue of the source pixels its span covers; read(srcX, srcY) gives a source pixel's colour.
template <class Read, class Store>
void AverageSourceAreas(std::uint32_t srcWidth, std::uint32_t srcHeight, std::uint32_t dstWidth,
                        std::uint32_t dstHeight, Read read, Store store)
{
    const std::uint32_t xStep = FixedStep(srcWidth, dstWidth);
    const std::uint32_t yStep = FixedStep(srcHeight, dstHeight);
    const SpanPieces columns = CutSpans(dstWidth, xStep, srcWidth);
    const SpanPieces rows = CutSpans(dstHeight, yStep, srcHeight);
    // The sums are in 1/1,024 of a value times a pixel, so the span's area is divided in the same unit.
    // Dividing by the area rounded down to whole 1,024ths would divide by 0 when a pixel grows more than
    // 32-fold in area, and would brighten other enlargements.
    const std::uint64_t spanArea = std::uint64_t{xStep} * yStep;
    for (std::uint32_t dy = 0; dy < dstHeight; ++dy) {
        for (std::uint32_t dx = 0; dx < dstWidth; ++dx) {
            std::array<std::uint64_t, kBytesPerRGB> sums{};
            for (const Piece& row : rows[dy]) {
                for (const Piece& column : columns[dx]) {
                    const OvColor color = read(column.cell, row.cell);
                    const std::array<std::uint64_t, kBytesPerRGB> rgb{color.red, color.green, color.blue};
                    const std::uint64_t area = std::uint64_t{column.overlap} * row.overlap;
                    for (std::uint32_t c = 0; c < kBytesPerRGB; ++c) sums[c] += (rgb[c] * area + 512) >> 10;
                }
            }
            std::array<std::uint32_t, kBytesPerRGB> mean{};
            for (std::uint32_t c = 0; c < kBytesPerRGB; ++c)
                mean[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxChannel, sums[c] * kFixedOne / spanArea));
            store(dx, dy, mean);
        }
    }
}

// Working lists that cannot be obtained are reported as the library's out-of-memory error.
template <class Work>
void WithMemoryErrors(Work work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
}

void ClearRows(OvPixelRows rows, std::uint32_t bytesPerRow)
{
    for (std::uint32_t y = 0; y < rows.height; ++y) std::fill_n(rows.Row(y), bytesPerRow, std::uint8_t{0});
}

// Only every f-th pixel of a side of n pixels is used when thinning: f = max(1, (n / 80 + n / 40) / 2).
std::uint32_t ThinningFactor(std::uint32_t side)
{
    return std::max<std::uint32_t>(1, (side / 80 + side / 40) / 2);
}

// A buffer object of the source's own kind for a resampled image; sources whose buffer cannot make
// an empty twin get the default buffer (null lets the constructor create it).
std::unique_ptr<OvBaseBuffer> NewEmptyBufferLike(const OvRealImage& image)
{
    try {
        return image.GetPixelBuffer()->NewEmpty();
    } catch (const OvErrorCode& error) {
        if (error.GetCode() != errNotImplemented) throw;
        return nullptr;
    }
}

// Both images are locked for the resampling and unlocked on every way out.
template <class Resample>
void ResampleInto(const OvRealImage& source, OvRealImage& result, Resample resample)
{
    const OvPixelLock from(source);
    const OvPixelLock to(result);
    resample(ConstRowsOf(source, from), RowsOf(result, to));
}

} // namespace

void SpreadBoxResample(OvConstPixelRows src, OvPixelRows dst)
{
    WithMemoryErrors([&] {
        ClearRows(dst, dst.width * kBytesPerRGB);
        SpreadSourcePixels(src.width, src.height, dst.width, dst.height,
                           [&](std::uint32_t sx, std::uint32_t sy, std::uint32_t dx, std::uint32_t dy, std::uint32_t area) {
                               const std::uint8_t* from = src.Row(sy) + sx * kBytesPerRGB;
                               std::uint8_t* to = dst.Row(dy) + dx * kBytesPerRGB;
                               // The areas reaching one destination pixel add up to at most 2^20, so the
                               // truncated parts never carry a channel beyond 255.
                               for (std::uint32_t c = 0; c < kBytesPerRGB; ++c)
                                   to[c] = static_cast<std::uint8_t>(to[c] + ((area * from[c]) >> 20));
                           });
    });
}

void AreaAverageResample(OvConstPixelRows src, OvPixelRows dst)
{
    WithMemoryErrors([&] {
        AverageSourceAreas(
            src.width, src.height, dst.width, dst.height,
            [&](std::uint32_t sx, std::uint32_t sy) {
                const std::uint8_t* rgb = src.Row(sy) + sx * kBytesPerRGB;
                return OvColor{rgb[0], rgb[1], rgb[2]};
            },
            [&](std::uint32_t dx, std::uint32_t dy, const std::array<std::uint32_t, kBytesPerRGB>& mean) {
                std::uint8_t* to = dst.Row(dy) + dx * kBytesPerRGB;
                for (std::uint32_t c = 0; c < kBytesPerRGB; ++c) to[c] = static_cast<std::uint8_t>(mean[c]);
            });
    });
}

void AreaAverageResampleIndexed(OvConstPixelRows src, OvPixelRows dst, const OvColorLookup& palette,
                                const std::uint8_t* inverseMap)
{
    WithMemoryErrors([&] {
        AverageSourceAreas(
            src.width, src.height, dst.width, dst.height,
            [&](std::uint32_t sx, std::uint32_t sy) { return palette[src.Row(sy)[sx]]; },
            [&](std::uint32_t dx, std::uint32_t dy, const std::array<std::uint32_t, kBytesPerRGB>& mean) {
                std::array<std::uint32_t, kBytesPerRGB> five{};
                for (std::uint32_t c = 0; c < kBytesPerRGB; ++c) five[c] = std::min(kMaxChannel, mean[c] + 4) / 8;
                dst.Row(dy)[dx] = inverseMap[five[0] * 1024 + five[1] * 32 + five[2]];
            });
    });
}

void ScaleBitmapCoverage(OvConstPixelRows src, OvPixelRows dst, bool thin)
{
    const std::uint32_t xFactor = thin ? ThinningFactor(src.width) : 1;
    const std::uint32_t yFactor = thin ? ThinningFactor(src.height) : 1;
    const std::uint32_t usedWidth = (src.width + xFactor - 1) / xFactor;
    const std::uint32_t usedHeight = (src.height + yFactor - 1) / yFactor;
    WithMemoryErrors([&] {
        std::vector<std::uint32_t> coverage(std::size_t{dst.width} * dst.height, 0);
        SpreadSourcePixels(usedWidth, usedHeight, dst.width, dst.height,
                           [&](std::uint32_t sx, std::uint32_t sy, std::uint32_t dx, std::uint32_t dy, std::uint32_t area) {
                               if (OvBitmapImage::StoredBitAt(src.Row(sy * yFactor), sx * xFactor))
                                   coverage[std::size_t{dy} * dst.width + dx] += (area * kMaxChannel) >> 20;
                           });
        for (std::uint32_t dy = 0; dy < dst.height; ++dy)
            for (std::uint32_t dx = 0; dx < dst.width; ++dx)
                OvBitmapImage::SetStoredBitAt(dst.Row(dy), dx, coverage[std::size_t{dy} * dst.width + dx] >= 128);
    });
}

std::unique_ptr<OvRGBImage> OvRGBImage::ScaledWith(std::uint32_t method, std::uint32_t newWidth,
                                                   std::uint32_t newHeight) const
{
    CheckTransformSource(*this);
    auto result = OV_NEW(OvRGBImage, newWidth, newHeight, rowBytesFunc, NewEmptyBufferLike(*this), true);
    ResampleInto(*this, *result, method == 0 ? SpreadBoxResample : AreaAverageResample);
    result->CopyInfoFrom(*this);
    result->SetBackgroundColor(backgroundColor);
    return result;
}

// Indexed images are always resampled by area averaging, whatever the method.
std::unique_ptr<OvIndexedImage> OvIndexedImage::ScaledWith(std::uint32_t, std::uint32_t newWidth,
                                                           std::uint32_t newHeight) const
{
    CheckTransformSource(*this);
    auto result = OV_NEW(OvIndexedImage, newWidth, newHeight, &colorTable, rowBytesFunc, NewEmptyBufferLike(*this), true);
    const std::unique_ptr<std::uint8_t[]> inverseMap(new (std::nothrow) std::uint8_t[kInverseColorMapSize]);
    if (!inverseMap) throw OV_ERROR(errOutOfMemory);
    MakeInverseColorMap(colorTable, inverseMap.get());
    const OvColorLookup palette = ColorLookup(colorTable);
    ResampleInto(*this, *result, [&](OvConstPixelRows src, OvPixelRows dst) {
        AreaAverageResampleIndexed(src, dst, palette, inverseMap.get());
    });
    return result;
}

std::unique_ptr<OvBitmapImage> OvBitmapImage::ScaledWith(std::uint32_t method, std::uint32_t newWidth,
                                                         std::uint32_t newHeight) const
{
    CheckTransformSource(*this);
    auto result = OV_NEW(OvBitmapImage, newWidth, newHeight, rowBytesFunc, NewEmptyBufferLike(*this), true);
    TakeBitmapMeaning(*result, *this);
    ResampleInto(*this, *result, [&](OvConstPixelRows src, OvPixelRows dst) { ScaleBitmapCoverage(src, dst, method != 0); });
    return result;
}
