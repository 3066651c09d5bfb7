/*
 * Turns and rotates real images. In RotatedFill, angles within about a quarter degree of a
 * multiple of 90° go to TurnedQuarter, which copies each result pixel from its mapped source pixel
 * into a new image of the source's own class. Other angles go through PlanRotation, which sizes an
 * odd-sided result, and ForEachRotatedPixel, which maps each result pixel's centre back into the
 * source. Colour images blend the 2×2 nearest source pixels into a new true-colour image; bitmaps
 * take the nearest bit. Each RotatedQuarter and RotatedFill checks the source first, then locks
 * source and result while pixels are written.
 */
#include "OvCode/OvRotate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvNearestColor.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvRGBImage.h"

namespace {

constexpr std::uint32_t kBytesPerRGB = 3;

// A source position of a result pixel.
struct SourcePoint {
    std::uint32_t x;
    std::uint32_t y;
};

// turns is 1, 2 or 3 (a quarter turn clockwise on screen each).
SourcePoint QuarterTurnSource(std::uint32_t x, std::uint32_t y, std::uint32_t srcWidth, std::uint32_t srcHeight,
                              std::uint32_t turns)
{
    // Result (x, y) reads the source position it came from, and the result is srcHeight wide for
    // one or three turns. With a 4×3 source and one turn, result (0, 0) reads source (0, 2), so
    // the bottom-left pixel moves to the top-left. Any turns value other than 1 or 2 is treated as
    // 3.
    switch (turns) {
    case 1: return {y, srcHeight - 1 - x};
    case 2: return {srcWidth - 1 - x, srcHeight - 1 - y};
    default: return {srcWidth - 1 - y, x};
    }
}

// Calls sample(x, y, u, v) for every result pixel with the source position it samples. The source's
// centre (w / 2, h / 2) falls on the middle of the odd-sized result.
template <class Sample>
void ForEachRotatedPixel(const OvRotation& rotation, std::uint32_t srcWidth, std::uint32_t srcHeight, Sample sample)
{
    // These are integer halves: a width of 5 gives cx = 2.0, and so does a width of 4.
    const double cx = srcWidth / 2;
    const double cy = srcHeight / 2;
    const std::int64_t halfWidth = rotation.width / 2;
    const std::int64_t halfHeight = rotation.height / 2;
    for (std::uint32_t y = 0; y < rotation.height; ++y) {
        // i and j are result pixel centres measured from the result's half size. halfHeight is
        // signed, so rows above it give negative offsets. With a source 4 wide (result 5,
        // halfWidth 2, cx 2) and no rotation, x = 0 gives i = −1.5 and u = 0.5, the centre of
        // source column 0.
        const double j = static_cast<double>(y - halfHeight) + 0.5;
        for (std::uint32_t x = 0; x < rotation.width; ++x) {
            const double i = static_cast<double>(x - halfWidth) + 0.5;
            // (i, j) is turned by the planned cosine and sine and moved to the source centre;
            // source pixel k covers [k, k + 1).
            sample(x, y, cx + rotation.cosine * i - rotation.sine * j, cy + rotation.sine * i + rotation.cosine * j);
        }
    }
}

// The two source pixels along one axis that share a sampling point, and their weights (summing to 1).
struct AxisTaps {
    std::int64_t first;
    std::array<double, 2> weight;
};

AxisTaps TapsAround(double position)
{
    const double whole = std::floor(position);
    const double fraction = position - whole;
    const auto index = static_cast<std::int64_t>(whole);
    // This interpolates linearly between pixel centres at k + 0.5. Position 3.7 gives taps 3 and 4
    // with weights 0.8 and 0.2. Position 3.2 gives taps 2 and 3 with weights 0.3 and 0.7. Position
    // 3.5 falls on a centre and gives tap 3 with weight 1.
    if (fraction >= 0.5) return {index, {1.5 - fraction, fraction - 0.5}};
    return {index - 1, {0.5 - fraction, fraction + 0.5}};
}

bool Inside(std::int64_t index, std::uint32_t size) { return index >= 0 && index < std::int64_t{size}; }

// More than 3 pixels beyond the source there is nothing left to blend: the pixel is plain fill.
bool FarOutside(const AxisTaps& taps, std::uint32_t size)
{
    // Both taps then lie outside: first < −3 leaves first + 1 below −2, and first + 1 > size + 3
    // puts both at or beyond size.
    return taps.first < -3 || taps.first + 1 > std::int64_t{size} + 3;
}

void StoreRGB(std::uint8_t* pixel, const OvColor& color)
{
    pixel[0] = color.red;
    pixel[1] = color.green;
    pixel[2] = color.blue;
}

// read(x, y) gives the colour of a source pixel inside the source.
template <class Read>
void RotateAreaWeighted(std::uint32_t srcWidth, std::uint32_t srcHeight, Read read, OvPixelRows dst,
                        const OvRotation& rotation, const OvColor& fill)
{
    ForEachRotatedPixel(rotation, srcWidth, srcHeight, [&](std::uint32_t x, std::uint32_t y, double u, double v) {
        std::uint8_t* pixel = dst.Row(y) + x * kBytesPerRGB;
        const AxisTaps columns = TapsAround(u);
        const AxisTaps rows = TapsAround(v);
        // Deciding before any sample is added keeps a pixel from being filled and then added to.
        if (FarOutside(columns, srcWidth) || FarOutside(rows, srcHeight)) {
            StoreRGB(pixel, fill);
            return;
        }
        std::array<std::uint32_t, kBytesPerRGB> sums{};
        for (std::uint32_t b = 0; b < 2; ++b) {
            for (std::uint32_t a = 0; a < 2; ++a) {
                const std::int64_t column = columns.first + a;
                const std::int64_t row = rows.first + b;
                // Taps outside the source take the fill colour, so the rotated picture's edges
                // blend into fill over about one pixel.
                const bool inside = Inside(column, srcWidth) && Inside(row, srcHeight);
                const OvColor color = inside ? read(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)) : fill;
                const double weight = columns.weight[a] * rows.weight[b];
                // Each of the four products is truncated on its own, so a sum can fall up to 3
                // below the exact blend: red 255 under four weights of 0.25 gives 63 + 63 + 63 +
                // 63 = 252.
                sums[0] += static_cast<std::uint32_t>(color.red * weight);
                sums[1] += static_cast<std::uint32_t>(color.green * weight);
                sums[2] += static_cast<std::uint32_t>(color.blue * weight);
            }
        }
        // The weights sum to 1, and the clamp keeps the cast within a byte.
        for (std::uint32_t c = 0; c < kBytesPerRGB; ++c) pixel[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, sums[c]));
    });
}

// New, cleared images of the source's class and attributes. A bitmap keeps its polarity and background
// so its bits keep their meaning.
template <class Image>
std::unique_ptr<Image> NewOfClass(const Image& source, std::uint32_t width, std::uint32_t height)
{
    // OvRect's fields run {left, top, bottom, right}, so this asks for width columns and height
    // rows. The cast relies on NewOfSize returning an object of the source's class.
    std::unique_ptr<OvRealImage> created = source.NewOfSize(OvRect{0, 0, height, width});
    return std::unique_ptr<Image>(static_cast<Image*>(created.release()));
}

std::unique_ptr<OvBitmapImage> NewOfClass(const OvBitmapImage& source, std::uint32_t width, std::uint32_t height)
{
    // The explicit template argument selects the template; an unqualified call with a bitmap would
    // choose this overload again.
    auto created = NewOfClass<OvRealImage>(source, width, height);
    auto bitmap = std::unique_ptr<OvBitmapImage>(static_cast<OvBitmapImage*>(created.release()));
    TakeBitmapMeaning(*bitmap, source);
    return bitmap;
}

template <class Image>
std::unique_ptr<OvImage> TurnedQuarter(const Image& source, double angle)
{
    CheckTransformSource(source);
    const std::uint32_t turns = QuarterTurnsOf(angle);
    // Zero turns returns a copy built directly from the source.
    if (turns == 0) return OV_NEW(Image, source);
    // One or three turns swap width and height; two turns keep them.
    const bool sideways = turns != 2;
    const std::uint32_t width = sideways ? source.GetHeight() : source.GetWidth();
    const std::uint32_t height = sideways ? source.GetWidth() : source.GetHeight();
    std::unique_ptr<Image> result = NewOfClass(source, width, height);
    // The locks are taken only after CheckTransformSource, which refuses an already locked source,
    // and they last until return.
    const OvPixelLock from(source);
    const OvPixelLock to(*result);
    TurnPixelsQuarter(ConstRowsOf(source, from), RowsOf(*result, to),
                      std::uint32_t{source.GetBitsPerSample()} * source.GetSamplesPerPixel(), turns);
    return result;
}

// The colour members rotate into a true-colour image that starts black.
template <class RotatePixels>
std::unique_ptr<OvImage> RotatedIntoRGB(const OvRealImage& source, double angle, RotatePixels rotatePixels)
{
    // The result takes the planned odd sides, not the source's sides.
    const OvRotation rotation = PlanRotation(angle, source.GetWidth(), source.GetHeight());
    auto result = OV_NEW(OvRGBImage, rotation.width, rotation.height);
    const OvPixelLock from(source);
    const OvPixelLock to(*result);
    rotatePixels(ConstRowsOf(source, from), RowsOf(*result, to), rotation);
    return result;
}

} // namespace

std::uint32_t QuarterTurnsOf(double angle)
{
    // Single-precision constants, as the angle-to-turn mapping has always used them. Only the whole
    // degrees modulo 360 matter, and reducing first keeps huge angles inside the integer range.
    const double degrees = angle * -180.0f / 3.1415927f;
    // An infinite or NaN degree value would make fmod return NaN, which cannot be converted to an
    // integer.
    if (!std::isfinite(degrees)) throw OV_ERROR(errBadValue);
    // The degrees are truncated toward zero, then turned is 1 minus that value. π/2 gives about
    // −89.999996 degrees, truncated to −89, so turned is 90: one turn. −π/2 gives 89, then −88,
    // and 272 after adding 360: three turns. 0 gives 1: no turn.
    std::int64_t turned = 1 - static_cast<std::int64_t>(std::fmod(degrees, 360.0));
    if (turned < 0) turned += 360;
    // turned ranges from 0 to 360 (it is 360 when the truncated degrees are −359), so % 360 folds
    // that back to 0 before dividing into 0–3 turns.
    return static_cast<std::uint32_t>(turned % 360 / 90);
}

void TurnPixelsQuarter(OvConstPixelRows src, OvPixelRows dst, std::uint32_t bitsPerPixel, std::uint32_t turns)
{
    // dst must have the turned size (sides swapped for one or three turns, equal for two), or the
    // source reads leave the source. One-bit pixels move bit by bit; other depths are copied as
    // bitsPerPixel / 8 whole bytes.
    const std::uint32_t bytesPerPixel = bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        std::uint8_t* row = dst.Row(y);
        for (std::uint32_t x = 0; x < dst.width; ++x) {
            const SourcePoint from = QuarterTurnSource(x, y, src.width, src.height, turns);
            if (bitsPerPixel == 1)
                OvBitmapImage::SetStoredBitAt(row, x, OvBitmapImage::StoredBitAt(src.Row(from.y), from.x));
            else
                std::copy_n(src.Row(from.y) + std::size_t{from.x} * bytesPerPixel, bytesPerPixel,
                            row + std::size_t{x} * bytesPerPixel);
        }
    }
}

bool IsNearQuarterTurn(double angle)
{
    // The threshold 0.99999 allows about 0.0045 radians (0.26°) either side of a multiple of 90°,
    // and RotatedFill then takes the quarter-turn path.
    return std::fabs(std::cos(-angle)) > 0.99999 || std::fabs(std::sin(-angle)) > 0.99999;
}

OvRotation PlanRotation(double angle, std::uint32_t width, std::uint32_t height)
{
    const double cosine = std::cos(-angle);
    const double sine = std::sin(-angle);
    const auto side = [&](std::uint32_t along, std::uint32_t across) {
        // This is the truncated projected extent, made odd by | 1 so the result has a middle
        // pixel. 100 × 50 at 45° gives 70.7 + 35.4 = 106.1, so 106 | 1 = 107 for both sides.
        return static_cast<std::uint64_t>(along * std::fabs(cosine) + across * std::fabs(sine)) | 1;
    };
    const std::uint64_t rotatedWidth = side(width, height);
    const std::uint64_t rotatedHeight = side(height, width);
    // The comparison is made in 64 bits, before the sides are narrowed to 32 bits.
    const std::uint64_t limit = std::uint64_t{width} + height;
    if (rotatedWidth > limit || rotatedHeight > limit) throw OV_ERROR(errBadData);
    return {cosine, sine, static_cast<std::uint32_t>(rotatedWidth), static_cast<std::uint32_t>(rotatedHeight)};
}

void RotateRGBAreaWeighted(OvConstPixelRows src, OvPixelRows dst, const OvRotation& rotation, const OvColor& fill)
{
    // Each source pixel is three bytes, red first.
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* rgb = src.Row(y) + x * kBytesPerRGB;
        return OvColor{rgb[0], rgb[1], rgb[2]};
    };
    RotateAreaWeighted(src.width, src.height, read, dst, rotation, fill);
}

void RotateIndexedAreaWeighted(OvConstPixelRows src, const OvColorLookup& palette, OvPixelRows dst,
                               const OvRotation& rotation, const OvColor& fill)
{
    // Each source byte is a palette index.
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return palette[src.Row(y)[x]]; };
    RotateAreaWeighted(src.width, src.height, read, dst, rotation, fill);
}

void RotateBitsNearest(OvConstPixelRows src, OvPixelRows dst, const OvRotation& rotation, bool fillBit)
{
    ForEachRotatedPixel(rotation, src.width, src.height, [&](std::uint32_t x, std::uint32_t y, double u, double v) {
        // Because u and v are pixel-centred, truncation gives the pixel holding the sampling point
        // for non-negative positions: u = 2.7 reads column 2.
        const auto column = static_cast<std::int64_t>(std::trunc(u));
        const auto row = static_cast<std::int64_t>(std::trunc(v));
        const bool inside = Inside(column, src.width) && Inside(row, src.height);
        const bool bit = inside ? OvBitmapImage::StoredBitAt(src.Row(static_cast<std::uint32_t>(row)),
                                                             static_cast<std::uint32_t>(column))
                                : fillBit;
        OvBitmapImage::SetStoredBitAt(dst.Row(y), x, bit);
    });
}

bool RotationFillBit(const OvColor& fill, std::uint8_t polarity)
{
    // These are Rec. 601 luma weights, and a fill at or below 128 counts as dark. White under
    // polarity 0 is light and gives bit 1; black under polarity 0 gives bit 0.
    const bool dark = 0.299 * fill.red + 0.587 * fill.green + 0.114 * fill.blue <= 128;
    return dark ? polarity != 0 : polarity == 0;
}

void TakeBitmapMeaning(OvBitmapImage& result, const OvBitmapImage& source)
{
    result.SetPolarity(source.GetPolarity());
    result.SetBackground(source.GetBackground());
    result.ClearPixels();
}

void CheckTransformSource(const OvRealImage& image)
{
    // The transforms here lock source and result themselves after this check, so a source arriving
    // locked is refused with the empty ones.
    if (image.GetWidth() == 0 || image.GetHeight() == 0 || image.ArePixelsLocked()) throw OV_ERROR(errBadValue);
}

std::unique_ptr<OvImage> OvIndexedImage::RotatedQuarter(double angle) const { return TurnedQuarter(*this, angle); }
std::unique_ptr<OvImage> OvRGBImage::RotatedQuarter(double angle) const { return TurnedQuarter(*this, angle); }
// For a bitmap, TurnedQuarter's NewOfClass call resolves to the bitmap overload, so the turned
// bitmap keeps its polarity and background.
std::unique_ptr<OvImage> OvBitmapImage::RotatedQuarter(double angle) const { return TurnedQuarter(*this, angle); }

std::unique_ptr<OvImage> OvIndexedImage::RotatedFill(double angle, const OvColor& fillColor) const
{
    CheckTransformSource(*this);
    // Near-quarter angles give a turned image of the same class and use no fill, since every
    // result pixel has a source pixel; other angles give a true-colour image.
    if (IsNearQuarterTurn(angle)) return RotatedQuarter(angle);
    // The index-to-colour table is built once for all samples.
    const OvColorLookup palette = ColorLookup(colorTable);
    return RotatedIntoRGB(*this, angle, [&](OvConstPixelRows src, OvPixelRows dst, const OvRotation& rotation) {
        RotateIndexedAreaWeighted(src, palette, dst, rotation, fillColor);
    });
}

std::unique_ptr<OvImage> OvRGBImage::RotatedFill(double angle, const OvColor& fillColor) const
{
    CheckTransformSource(*this);
    if (IsNearQuarterTurn(angle)) return RotatedQuarter(angle);
    return RotatedIntoRGB(*this, angle, [&](OvConstPixelRows src, OvPixelRows dst, const OvRotation& rotation) {
        RotateRGBAreaWeighted(src, dst, rotation, fillColor);
    });
}

std::unique_ptr<OvImage> OvBitmapImage::RotatedFill(double angle, const OvColor& fillColor) const
{
    CheckTransformSource(*this);
    if (IsNearQuarterTurn(angle)) return RotatedQuarter(angle);
    // Bitmaps stay bitmaps at any angle: each result takes the nearest bit, with the fill colour
    // reduced to one bit under this image's polarity.
    const OvRotation rotation = PlanRotation(angle, width, height);
    std::unique_ptr<OvBitmapImage> result = NewOfClass(*this, rotation.width, rotation.height);
    const OvPixelLock from(*this);
    const OvPixelLock to(*result);
    RotateBitsNearest(ConstRowsOf(*this, from), RowsOf(*result, to), rotation, RotationFillBit(fillColor, polarity));
    return result;
}
