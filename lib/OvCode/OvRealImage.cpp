/*
 * Manages an image's pixel store and copies and draws its pixels. The store is sized through the
 * image's row-length function, with a check that the size fits in 32 bits, and is allocated,
 * replaced and released through its buffer object. Rectangles of samples move between stores
 * through CopyPixels, for both Crop and Paste, and the pixels are touched only between a lock and
 * an unlock, which OvPixelLock pairs. The three drawing entry points check the destination and
 * pass to DrawTiles. DrawTiles reads each tile of the rectangle as packed RGB through ReadRGB and
 * then passes it to the mask's MaskTile or BlendTileMasked, or to this image's BlendTile. Clone,
 * the rotations, scaling and the per-depth mask hooks raise errNotImplemented here.
 */
#include "OvCode/OvRealImage.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvBuffer.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"

namespace {

// The pixel store is addressed with 32-bit sizes; a larger image cannot be obtained.
std::uint32_t CheckedProduct(std::uint64_t a, std::uint64_t b)
{
    // Both factors are widened to 64 bits, but a full 64-bit product can still wrap, so the
    // division test catches that case and the limit test catches products that fit in 64 bits but
    // not in 32. With b == 0 the result is 0 and nothing is raised.
    const std::uint64_t product = a * b;
    if (b != 0 && (product / b != a || product > std::numeric_limits<std::uint32_t>::max()))
        throw OV_ERROR(errOutOfMemory);
    return static_cast<std::uint32_t>(product);
}

// A buffer object of the same kind as the old one, or an OvBuffer when that kind cannot make one.
std::unique_ptr<OvBaseBuffer> NewBufferLike(const OvBaseBuffer* old)
{
    // Only errNotImplemented from NewEmpty leads to the OvBuffer fallback. Any other error reaches
    // the caller.
    if (old) {
        try {
            return old->NewEmpty();
        } catch (const OvErrorCode& error) {
            if (error.GetCode() != errNotImplemented) throw;
        }
    }
    return OV_NEW(OvBuffer);
}

// Does nothing for a buffer with no memory, so it can be called on a buffer that was never
// allocated.
void ReleaseMemory(OvBaseBuffer& buffer)
{
    if (!buffer.IsAllocated()) return;
    // The memory is going away: every open lock ends with it, so Release never meets a locked block.
    while (buffer.GetLockCount() != 0) buffer.Unlock();
    buffer.Release();
}

// The tile side used for drawing: all bits set means the whole extent; a side of 0 would never advance,
// so it is taken as the whole extent too.
std::uint32_t TileSide(std::uint32_t side, std::uint32_t extent)
{
    return side == 0 || side > extent ? extent : side;
}

void CopyBit(const std::uint8_t* srcRow, std::uint32_t from, std::uint8_t* dstRow, std::uint32_t to)
{
    OvBitmapImage::SetStoredBitAt(dstRow, to, OvBitmapImage::StoredBitAt(srcRow, from));
}

// Bit by bit up to the first whole destination byte, then each whole destination byte at once (put
// together from the one or two source bytes it straddles), then bit by bit again; the destination
// bits around the range keep their values.
void CopyBits(std::uint32_t sampleCount, const std::uint8_t* srcRow, std::uint32_t srcBit, std::uint8_t* dstRow,
              std::uint32_t dstBit)
{
    // Example: dstBit 5 with 20 samples copies 3 single bits (5, 6 and 7). Then 17 remain: two
    // whole destination bytes take 16, and the last loop copies the final bit.
    for (; sampleCount > 0 && dstBit % 8 != 0; --sampleCount) CopyBit(srcRow, srcBit++, dstRow, dstBit++);
    // Read after the first loop, because srcBit has moved on by then. A shift of 0 means source
    // and destination are aligned to the byte, so whole bytes copy directly.
    const std::uint32_t shift = srcBit % 8;
    for (; sampleCount >= 8; sampleCount -= 8, srcBit += 8, dstBit += 8) {
        const std::uint8_t* from = srcRow + srcBit / 8;
        // The second source byte holds copied bits whenever it is read, so no byte past the range is.
        dstRow[dstBit / 8] = shift == 0 ? from[0] : static_cast<std::uint8_t>((from[0] << shift) | (from[1] >> (8 - shift)));
    }
    for (; sampleCount > 0; --sampleCount) CopyBit(srcRow, srcBit++, dstRow, dstBit++);
}

std::uint8_t BlendChannel(int d, int s, int weight)
{
    // Moves d toward s by (difference * weight) / 256, rounded to nearest through the +128.
    // Example: d 100, s 200, weight 128 gives (12800 + 128) >> 8 = 50, so the result is 150. d
    // 200, s 100 gives 150 as well. The clamps keep the result in 0..255 when the weight is above
    // 256.
    if (d < s) return static_cast<std::uint8_t>(std::min(255, d + (((s - d) * weight + 128) >> 8)));
    return static_cast<std::uint8_t>(std::max(0, d - (((d - s) * weight + 128) >> 8)));
}

}  // namespace

std::uint32_t DefaultRowBytes(const OvRealImage*, std::uint16_t bitsPerSample, std::uint16_t samplesPerPixel,
                              std::uint32_t width, std::uint32_t)
{
    // One-bit samples pack across pixel boundaries, so the row holds whole bits rounded up to
    // whole bytes. Example: 10 one-sample pixels make 10 bits, stored in 2 bytes.
    if (bitsPerSample == 1) {
        const std::uint64_t bits = static_cast<std::uint64_t>(samplesPerPixel) * width;
        return CheckedProduct((bits + 7) / 8, 1);
    }
    // Example: 16 bits and 3 samples at width 100 gives 2 * 3 * 100 = 600 bytes per row.
    return CheckedProduct(static_cast<std::uint64_t>(bitsPerSample / 8) * samplesPerPixel, width);
}

void CopyPixels(std::uint16_t bitsPerSample, std::uint16_t samplesPerPixel, std::uint32_t srcRowBytes,
                std::uint32_t dstRowBytes, const OvRect& srcRect, const OvRect& dstRect, const std::uint8_t* src,
                std::uint8_t* dst)
{
    // Counts samples, not pixels. The 1-bit path uses this value as a bit count, and the other
    // path multiplies it by the sample size in bytes.
    const std::uint32_t samples = srcRect.Width() * samplesPerPixel;
    for (std::uint32_t i = 0; i < srcRect.Height(); ++i) {
        // Rows are addressed with each store's own row length, so source and destination may have
        // different padding.
        const std::uint8_t* srcRow = src + static_cast<std::size_t>(srcRect.top + i) * srcRowBytes;
        std::uint8_t* dstRow = dst + static_cast<std::size_t>(dstRect.top + i) * dstRowBytes;
        if (bitsPerSample == 1) {
            // Bit positions are counted in samples from the start of the row. Example: left 3 with
            // one sample per pixel starts at bit 3.
            CopyBits(samples, srcRow, srcRect.left * samplesPerPixel, dstRow, dstRect.left * samplesPerPixel);
        } else {
            const std::size_t sampleBytes = bitsPerSample / 8;
            // memmove: pasting an image into itself passes overlapping rows.
            std::memmove(dstRow + dstRect.left * samplesPerPixel * sampleBytes,
                         srcRow + srcRect.left * samplesPerPixel * sampleBytes, samples * sampleBytes);
        }
    }
}

OvRealImage::OvRealImage(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerSample,
                         std::uint16_t samplesPerPixel, OvRowBytesFunc rowBytesFunc,
                         std::unique_ptr<OvBaseBuffer> buffer, std::uint32_t kind, bool clear)
    : OvImage(width, height, kind),
      pixels(buffer ? std::move(buffer) : OV_NEW(OvBuffer)),
      bitsPerSample(bitsPerSample),
      samplesPerPixel(samplesPerPixel),
      rowBytesFunc(rowBytesFunc)
{
    assert(bitsPerSample != 0 && samplesPerPixel != 0 && rowBytesFunc);
    // AllocatePixels also sets rowBytes, and it must run before ClearPixels so that there is
    // memory to fill.
    AllocatePixels();
    // During construction this is the plain zero fill; the pixel classes clear with their own
    // background once they are complete.
    if (clear) ClearPixels();
}

OvRealImage::~OvRealImage()
{
    // After Reset, pixels is null. A store that was never given memory is also skipped.
    if (pixels && pixels->GetSize() != 0 && pixels->IsAllocated()) FreePixels();
}

std::uint8_t* OvRealImage::LockPixels() const
{
    return static_cast<std::uint8_t*>(pixels->Lock());
}

void OvRealImage::UnlockPixels() const
{
    pixels->Unlock();
}

// A plain real image cannot be cloned. Pixel classes such as OvRGBImage override this.
std::unique_ptr<OvImage> OvRealImage::Clone() const
{
    throw OV_ERROR(errNotImplemented);
}

void OvRealImage::SetSize(std::uint32_t newWidth, std::uint32_t newHeight)
{
    if (newWidth == width && newHeight == height) return;
    // The new store is built completely before anything of the image changes, so a failure leaves the
    // old size, row length and pixels intact.
    auto newPixels = NewBufferLike(pixels.get());
    // Asked with the new size before anything is replaced, so the row-length function sees the new
    // dimensions. The old pixels are not copied into the new store.
    const std::uint32_t newRowBytes = rowBytesFunc(this, bitsPerSample, samplesPerPixel, newWidth, newHeight);
    newPixels->Allocate(CheckedProduct(newHeight, newRowBytes));
    if (pixels) ReleaseMemory(*pixels);
    pixels = std::move(newPixels);
    // rowBytes is set only after the swap, so until then it still matches the store that was in
    // place.
    OvImage::SetSize(newWidth, newHeight);
    rowBytes = newRowBytes;
}

void OvRealImage::ReadRGB(const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t, std::uint8_t*) const
{
}

std::unique_ptr<OvImage> OvRealImage::Crop(const OvRect& rect) const
{
    // NewOfSize decides the class and the row length of the copy. Its own rowBytes is used below
    // as the destination row length.
    auto cropped = NewOfSize(rect);
    {
        const OvPixelLock source(*this);
        const OvPixelLock target(*cropped);
        // The destination rectangle has the crop's size at the origin: OvRect takes left, top,
        // bottom, right.
        CopyPixels(bitsPerSample, samplesPerPixel, rowBytes, cropped->rowBytes, rect,
                   OvRect{0, 0, rect.Height(), rect.Width()}, source.Base(), target.Base());
    }
    // Done after the pixels are copied and the locks are released.
    cropped->CopyInfoFrom(*this);
    return cropped;
}

void OvRealImage::Paste(const OvPoint& point, const OvImage& src)
{
    // Only images with a pixel store can be pasted. Any other OvImage raises errBadValue.
    const auto* source = dynamic_cast<const OvRealImage*>(&src);
    if (!source) throw OV_ERROR(errBadValue);
    // A hook for subclasses to refuse a source before any lock is taken. Here it accepts
    // everything.
    CheckPasteSource(point, *source);
    assert(source->bitsPerSample == bitsPerSample && source->samplesPerPixel == samplesPerPixel);
    assert(point.x + source->width <= width && point.y + source->height <= height);
    // When an image is pasted into itself, both locks count on the same buffer, and CopyPixels
    // copies the overlapping rows with memmove.
    const OvPixelLock from(*source);
    const OvPixelLock to(*this);
    CopyPixels(bitsPerSample, samplesPerPixel, source->rowBytes, rowBytes, OvRect{0, 0, source->height, source->width},
               OvRect{point.x, point.y, point.y + source->height, point.x + source->width}, from.Base(), to.Base());
}

std::unique_ptr<OvImage> OvRealImage::Rotated(double) const
{
    throw OV_ERROR(errNotImplemented);
}

std::unique_ptr<OvImage> OvRealImage::RotatedFill(double, const OvColor&) const
{
    throw OV_ERROR(errNotImplemented);
}

std::unique_ptr<OvImage> OvRealImage::Scaled(std::uint32_t, std::uint32_t) const
{
    throw OV_ERROR(errNotImplemented);
}

std::unique_ptr<OvImage> OvRealImage::RotatedQuarter(double) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvRealImage::CheckDrawTarget(const OvImage* mask, const std::uint8_t* dst) const
{
    if (!dst) throw OV_ERROR(errBadArgument);
    if (mask && (mask->GetWidth() != width || mask->GetHeight() != height)) throw OV_ERROR(errBadValue);
}

void OvRealImage::DrawThroughMask(const OvImage* mask, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,
                                  std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                                  std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const
{
    // Unlike DrawBlendedMasked, a mask is required here: a null mask raises errBadArgument before
    // the destination is checked.
    if (!mask) throw OV_ERROR(errBadArgument);
    CheckDrawTarget(mask, dst);
    DrawTiles(TileAction::mask, 1.0, mask, rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset,
              blueOffset, dst);
}

void OvRealImage::DrawBlendedMasked(double opacity, const OvImage* mask, const OvRect& rect, std::uint32_t dstX,
                                    std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                                    std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                                    std::uint8_t* dst) const
{
    CheckDrawTarget(mask, dst);
    // A null mask selects a plain blend, so DrawBlended reaches the same path with no mask.
    DrawTiles(mask ? TileAction::blendMasked : TileAction::blend, opacity, mask, rect, dstX, dstY, dstRowBytes,
              dstPixelBytes, redOffset, greenOffset, blueOffset, dst);
}

void OvRealImage::DrawBlended(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,
                              std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                              std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const
{
    DrawBlendedMasked(opacity, nullptr, rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset,
                      blueOffset, dst);
}

void OvRealImage::DrawTiles(TileAction action, double opacity, const OvImage* mask, const OvRect& rect,
                            std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                            std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                            std::uint32_t blueOffset, std::uint8_t* dst) const
{
    // An empty rectangle returns before any buffer is made, so TileSide never sees an extent of 0.
    if (rect.Width() == 0 || rect.Height() == 0) return;
    const std::uint32_t tileW = TileSide(tileWidth, rect.Width());
    const std::uint32_t tileH = TileSide(tileHeight, rect.Height());
    // One buffer sized for a full tile is reused for every tile. Edge tiles are smaller and use
    // only its start, because their row length comes from their own width.
    std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(tileW) * tileH * 3]);
    if (!area) throw OV_ERROR(errOutOfMemory);
    // Example: a rectangle 100 wide with a tile width of 32 gives tiles at 0, 32, 64 and 96, and
    // the last one is 4 wide.
    for (std::uint32_t top = rect.top; top < rect.bottom; top += tileH) {
        for (std::uint32_t left = rect.left; left < rect.right; left += tileW) {
            const OvRect tile{left, top, std::min(top + tileH, rect.bottom), std::min(left + tileW, rect.right)};
            const std::uint32_t areaRowBytes = tile.Width() * 3;
            // The area is always red, green, blue at offsets 0, 1 and 2, 3 bytes per pixel. The
            // handlers below read it in that layout through TilePixel.
            ReadRGB(tile, 0, 0, areaRowBytes, 3, 0, 1, 2, area.get());
            // The tile's offset inside the rectangle is added to the destination origin, so each
            // tile lands where it belongs in dst.
            const std::uint32_t tileX = dstX + (left - rect.left);
            const std::uint32_t tileY = dstY + (top - rect.top);
            switch (action) {
            case TileAction::mask:
                // Called on the mask, so the mask's depth chooses the per-depth handler in
                // MaskTile, not this image's depth.
                mask->MaskTile(tile, tileX, tileY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset,
                               dst, areaRowBytes, area.get());
                break;
            case TileAction::blend:
                BlendTile(opacity, tile, tileX, tileY, dstRowBytes, dstPixelBytes, redOffset, greenOffset,
                          blueOffset, dst, areaRowBytes, area.get());
                break;
            case TileAction::blendMasked:
                mask->BlendTileMasked(opacity, tile, tileX, tileY, dstRowBytes, dstPixelBytes, redOffset,
                                      greenOffset, blueOffset, dst, areaRowBytes, area.get());
                break;
            }
        }
    }
}

void OvRealImage::MaskTile(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                           std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                           std::uint32_t blueOffset, std::uint8_t* dst, std::uint32_t srcRowBytes,
                           const std::uint8_t* src) const
{
    // Only depths of 1, 8 and 16 bits are handled. Any other raises errBadDepth. The base versions
    // of all three raise errNotImplemented.
    switch (bitsPerSample) {
    case 1:
        return MaskTile1(rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst,
                         srcRowBytes, src);
    case 8:
        return MaskTile8(rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst,
                         srcRowBytes, src);
    case 16:
        return MaskTile16(rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst,
                          srcRowBytes, src);
    default:
        throw OV_ERROR(errBadDepth);
    }
}

void OvRealImage::BlendPixel(std::uint8_t* pixel, const std::uint8_t* src, int weight, std::uint32_t redOffset,
                             std::uint32_t greenOffset, std::uint32_t blueOffset)
{
    pixel[redOffset] = BlendChannel(pixel[redOffset], src[0], weight);
    pixel[greenOffset] = BlendChannel(pixel[greenOffset], src[1], weight);
    pixel[blueOffset] = BlendChannel(pixel[blueOffset], src[2], weight);
}

void OvRealImage::RaiseMissingArea()
{
    throw OV_ERROR(errBadArgument);
}

void OvRealImage::BlendTile(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,
                            std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                            std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                            std::uint32_t srcRowBytes, const std::uint8_t* src) const
{
    // Every pixel is shown, so the whole tile is blended at one weight.
    BlendTileWhere(opacity, rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst,
                   srcRowBytes, src, [](std::uint32_t, std::uint32_t) { return true; });
}

void OvRealImage::BlendTileMasked(double, const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t,
                                  const std::uint8_t*) const
{
    // DrawBlendedMasked calls this on the mask, so a class used as a mask for blending must
    // override it.
    throw OV_ERROR(errNotImplemented);
}

void OvRealImage::Reset()
{
    OvImage::Reset();
    // Leaves the image with no store and depth 0. AllocatePixels makes a new OvBuffer when it
    // finds pixels null.
    pixels.reset();
    bitsPerSample = 0;
    samplesPerPixel = 0;
    rowBytes = 0;
}

std::unique_ptr<OvRealImage> OvRealImage::NewOfSize(const OvRect& rect) const
{
    // Always a plain OvRealImage with DefaultRowBytes and a cleared store, whatever this image's
    // row-length function is. Subclasses override it to keep their own class.
    return OV_NEW(OvRealImage, rect.Width(), rect.Height(), bitsPerSample, samplesPerPixel, DefaultRowBytes, nullptr,
                  kindRealImage, true);
}

void OvRealImage::CheckPasteSource(const OvPoint&, const OvRealImage&) const
{
}

void OvRealImage::MaskTile1(const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t, const std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvRealImage::MaskTile8(const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t, const std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvRealImage::MaskTile16(const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t, const std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvRealImage::FillPixelBytes(std::uint8_t value)
{
    if (!pixels || !pixels->IsAllocated() || pixels->GetSize() == 0) return;
    const OvPixelLock lock(*this);
    // Fills the buffer's whole size, so any row padding a custom row-length function adds is
    // filled too.
    std::memset(lock.Base(), value, pixels->GetSize());
}

void OvRealImage::ClearPixels()
{
    FillPixelBytes(0);
}

void OvRealImage::AllocatePixels()
{
    // Set before the size check so that rowBytes always matches the store's width. Example: 8
    // bits, 3 samples and width 10 give 30, so height 4 needs 120 bytes.
    rowBytes = GetRowBytes();
    if (!pixels) pixels = OV_NEW(OvBuffer);
    const std::uint32_t size = CheckedProduct(height, rowBytes);
    // An existing store of exactly this size is kept as it is, without being reallocated or
    // cleared.
    if (pixels->IsAllocated() && pixels->GetSize() == size) return;
    ReleaseMemory(*pixels);
    pixels->Allocate(size);
}

void OvRealImage::FreePixels()
{
    if (pixels) ReleaseMemory(*pixels);
}

std::uint32_t OvRealImage::GetRowBytes() const
{
    // Asks the image's own row-length function with its current size and depth, so a subclass or
    // creator can add padding.
    return rowBytesFunc(this, bitsPerSample, samplesPerPixel, width, height);
}
