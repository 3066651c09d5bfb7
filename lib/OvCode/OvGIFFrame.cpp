#include "OvCode/OvGIFFrame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvNew.h"
#include "OvCode/OvQuantRemap.h"
#include "OvCode/OvRGBImage.h"

namespace {

// A frame's masks: a stored 0 bit is opaque, and clearing gives every pixel the logical value 1.
constexpr std::uint8_t kMaskPolarity = 1;
constexpr std::uint32_t kMaskBackground = 1;

// Palette sizes at which one more entry would need a larger GIF color table.
constexpr bool IsFullTableSize(std::uint32_t count)
{
    return count == 64 || count == 128 || count == 256;
}

// How many rarely used colors compete to be merged into their nearest neighbour.
constexpr std::uint32_t kMergeCandidates = 5;

std::unique_ptr<OvBitmapImage> NewOpaqueMask(std::uint32_t width, std::uint32_t height)
{
    auto mask = OV_NEW(OvBitmapImage, width, height, DefaultRowBytes, nullptr, false);
    mask->SetPolarity(kMaskPolarity);
    mask->SetBackground(kMaskBackground);
    mask->ClearPixels();
    return mask;
}

// The operations of the image classes hand back plain images; the frame knows what class its parts'
// results have and refuses anything else rather than misread it.
template <class Part>
std::unique_ptr<Part> TakeAs(std::unique_ptr<OvImage> result)
{
    auto* part = dynamic_cast<Part*>(result.get());
    if (!part) throw OV_ERROR(errBadValue);
    result.release();
    return std::unique_ptr<Part>(part);
}

template <class Part>
std::unique_ptr<Part> CopyOf(const Part& part)
{
    return TakeAs<Part>(part.Clone());
}

template <class Part>
Part& Require(const std::unique_ptr<Part>& part)
{
    if (!part) throw OV_ERROR(errBadArgument);
    return *part;
}

// Runs change on a part; when it fails, the part gets back the copy taken before, so the frame is
// as it was, and the first error goes on unchanged.
template <class Part, class Change>
void ChangeRestoringOnError(std::unique_ptr<Part>& part, Change change)
{
    auto saved = CopyOf(Require(part));
    try {
        change();
    } catch (const OvErrorCode&) {
        part = std::move(saved);
        throw;
    }
}

bool IsEmpty(const OvImage& image)
{
    return image.GetWidth() == 0 || image.GetHeight() == 0;
}

// visit(indexRow, maskRow) for every row, both parts locked for the walk. A replaced image of another
// size than the mask is refused rather than walked past the mask's rows.
template <class Visit>
void ForEachRow(const OvIndexedImage& image, const OvBitmapImage& mask, Visit visit)
{
    if (image.GetWidth() != mask.GetWidth() || image.GetHeight() != mask.GetHeight()) throw OV_ERROR(errBadValue);
    if (IsEmpty(image)) return;
    const OvPixelLock imageLock(image);
    const OvPixelLock maskLock(mask);
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y) visit(imageLock.Row(y), maskLock.Row(y));
}

template <class Visit>
void ForEachMaskRow(const OvBitmapImage& mask, Visit visit)
{
    if (IsEmpty(mask)) return;
    const OvPixelLock maskLock(mask);
    for (std::uint32_t y = 0; y < mask.GetHeight(); ++y) visit(y, maskLock.Row(y));
}

// The first x in [begin, end) whose index is index, or end.
std::uint32_t FindIndex(const std::uint8_t* row, std::uint32_t begin, std::uint32_t end, std::uint8_t index)
{
    if (begin >= end) return end;
    const void* found = std::memchr(row + begin, index, end - begin);
    return found ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(found) - row) : end;
}

std::uint32_t SquaredDistance(const OvColor& a, const OvColor& b)
{
    const auto square = [](int d) { return static_cast<std::uint32_t>(d * d); };
    return square(a.red - b.red) + square(a.green - b.green) + square(a.blue - b.blue);
}

// The palette indices below count with the smallest counters, rarest first, ties to the lowest index.
std::array<std::uint32_t, kMergeCandidates> PickRarestIndices(const std::uint32_t* counts, std::uint32_t count)
{
    std::array<std::uint32_t, kMergeCandidates> picked{};
    std::array<bool, 256> taken{};
    for (auto& candidate : picked) {
        std::uint32_t rarest = count;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!taken[i] && (rarest == count || counts[i] < counts[rarest])) rarest = i;
        }
        taken[rarest] = true;
        candidate = rarest;
    }
    return picked;
}

// The smallest rectangle holding both; an empty rectangle adds nothing.
OvRect Union(const OvRect& a, const OvRect& b)
{
    if (b.IsEmpty()) return a;
    if (a.IsEmpty()) return b;
    return OvRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

}  // namespace

const OvGIFFrameInfo& OvGIFFrame::GetDefaultInfo()
{
    static const OvGIFFrameInfo defaultInfo;
    return defaultInfo;
}

OvGIFFrame::OvGIFFrame(std::uint32_t width, std::uint32_t height)
    : OvGIFFrame(OV_NEW(OvIndexedImage, width, height), NewOpaqueMask(width, height))
{
}

OvGIFFrame::OvGIFFrame(const OvIndexedImage& indexedImage) : OvGIFFrame(CopyOf(indexedImage)) {}

OvGIFFrame::OvGIFFrame(std::unique_ptr<OvIndexedImage> decodedImage)
    : OvGIFFrame(std::move(decodedImage), NewOpaqueMask(Require(decodedImage).GetWidth(), decodedImage->GetHeight()))
{
    ApplyTransparentIndex();
}

OvGIFFrame::OvGIFFrame(const OvIndexedImage& indexedImage, const OvBitmapImage& bitmapMask)
    : OvGIFFrame(CopyOf(indexedImage), CopyOf(bitmapMask))
{
    SetHasTransparency(HasTransparentPixels());
}

OvGIFFrame::OvGIFFrame(const OvGIFFrame& other)
    : OvImage(other.GetWidth(), other.GetHeight(), kindRealImage),
      image(CopyOf(other.GetImage())),
      mask(CopyOf(other.GetMask())),
      backgroundColor(other.backgroundColor)
{
}

OvGIFFrame::OvGIFFrame(std::unique_ptr<OvIndexedImage>&& ownImage, std::unique_ptr<OvBitmapImage>&& ownMask)
    : OvImage(ownImage->GetWidth(), ownImage->GetHeight(), kindRealImage),
      image(std::move(ownImage)),
      mask(std::move(ownMask))
{
    // Every pixel loop walks both parts with the image's size.
    if (mask->GetWidth() != width || mask->GetHeight() != height) throw OV_ERROR(errBadValue);
    AttachDefaultInfo();
}

std::unique_ptr<OvGIFFrame> OvGIFFrame::FrameFromParts(std::unique_ptr<OvImage> newImage,
                                                       std::unique_ptr<OvImage> newMask) const
{
    auto frame = OV_NEW(OvGIFFrame, TakeAs<OvIndexedImage>(std::move(newImage)),
                        TakeAs<OvBitmapImage>(std::move(newMask)));
    frame->SetHasTransparency(frame->HasTransparentPixels());
    frame->backgroundColor = backgroundColor;
    return frame;
}

void OvGIFFrame::AttachDefaultInfo()
{
    if (dynamic_cast<const OvGIFFrameInfo*>(image->GetInfo())) return;
    auto info = OV_NEW(OvGIFFrameInfo, GetDefaultInfo());
    info->left = 0;
    info->top = 0;
    info->width = static_cast<std::uint16_t>(image->GetWidth());
    info->height = static_cast<std::uint16_t>(image->GetHeight());
    info->hasColorTable = true;
    info->colorTable = image->GetColorTable();
    info->codeSize = 8;
    image->SetInfo(std::move(info));
}

// ---- Virtual operations ----

std::unique_ptr<OvImage> OvGIFFrame::Clone() const
{
    return OV_NEW(OvGIFFrame, *this);
}

void OvGIFFrame::SetSize(std::uint32_t newWidth, std::uint32_t newHeight)
{
    OvBitmapImage& ownMask = GetMask();
    ChangeRestoringOnError(image, [&] {
        image->SetSize(newWidth, newHeight);
        ownMask.SetSize(newWidth, newHeight);
        OvImage::SetSize(newWidth, newHeight);
    });
}

void OvGIFFrame::SetTileSize(std::uint32_t newTileWidth, std::uint32_t newTileHeight)
{
    OvImage::SetTileSize(newTileWidth, newTileHeight);
    GetImage().SetTileSize(newTileWidth, newTileHeight);
    GetMask().SetTileSize(newTileWidth, newTileHeight);
}

OvImgFmtFrameInfo* OvGIFFrame::GetInfo() const
{
    return GetImage().GetInfo();
}

void OvGIFFrame::SetInfo(std::unique_ptr<OvImgFmtFrameInfo> newInfo)
{
    // The frame's transparency and placement live in a GIF record; any other would be unreadable.
    if (!dynamic_cast<const OvGIFFrameInfo*>(newInfo.get())) throw OV_ERROR(errBadArgument);
    GetImage().SetInfo(std::move(newInfo));
}

std::unique_ptr<OvImgFmtFrameInfo> OvGIFFrame::DetachInfo()
{
    return GetImage().DetachInfo();
}

void OvGIFFrame::ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes,
                         std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                         std::uint32_t blueOffset, std::uint8_t* dst) const
{
    const OvIndexedImage& ownImage = GetImage();
    if (!HasTransparency()) {
        ownImage.ReadRGB(rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst);
        return;
    }
    // The background goes where the rectangle lands in the destination, which need not be where it
    // lies in the frame.
    const OvRect target{dstX, dstY, dstY + rect.Height(), dstX + rect.Width()};
    FillRGB(backgroundColor, target, dstRowBytes, dstPixelBytes, redOffset, greenOffset, blueOffset, dst);
    ownImage.DrawThroughMask(&GetMask(), rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset, greenOffset,
                             blueOffset, dst);
}

std::unique_ptr<OvImage> OvGIFFrame::Crop(const OvRect& rect) const
{
    return CropFrame(rect);
}

std::unique_ptr<OvGIFFrame> OvGIFFrame::CropFrame(const OvRect& rect) const
{
    return FrameFromParts(GetImage().Crop(rect), GetMask().Crop(rect));
}

void OvGIFFrame::Paste(const OvPoint& point, const OvImage& src)
{
    const auto* source = dynamic_cast<const OvGIFFrame*>(&src);
    if (!source) throw OV_ERROR(errBadArgument);
    const OvIndexedImage& sourceImage = source->GetImage();
    const OvBitmapImage& sourceMask = source->GetMask();
    OvBitmapImage& ownMask = GetMask();
    ChangeRestoringOnError(image, [&] {
        image->Paste(point, sourceImage);
        ownMask.Paste(point, sourceMask);
    });
    SetHasTransparency(HasTransparentPixels());
}

std::unique_ptr<OvImage> OvGIFFrame::Rotated(double angle) const
{
    return RotatedFill(angle, backgroundColor);
}

std::unique_ptr<OvImage> OvGIFFrame::RotatedFill(double angle, const OvColor& fillColor) const
{
    const OvIndexedImage& ownImage = GetImage();
    std::unique_ptr<OvImage> rotated = ownImage.RotatedFill(angle, fillColor);
    // Arbitrary angles give true color; the frame stays on its own palette.
    if (const auto* rgb = dynamic_cast<const OvRGBImage*>(rotated.get())) {
        OvQuantRemap remap;
        remap.SetPalette(ownImage.GetColorTable());
        remap.SetDither(false);
        remap.SetSource(rgb);
        rotated = remap.Remap(nullptr);
    }
    return FrameFromParts(std::move(rotated), GetMask().RotatedFill(angle, fillColor));
}

std::unique_ptr<OvImage> OvGIFFrame::FlippedHorizontally() const
{
    return FrameFromParts(GetImage().FlippedHorizontally(), GetMask().FlippedHorizontally());
}

std::unique_ptr<OvImage> OvGIFFrame::FlippedVertically() const
{
    return FrameFromParts(GetImage().FlippedVertically(), GetMask().FlippedVertically());
}

std::unique_ptr<OvImage> OvGIFFrame::Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const
{
    return FrameFromParts(GetImage().Scaled(newWidth, newHeight), GetMask().Scaled(newWidth, newHeight));
}

void OvGIFFrame::DrawThroughMask(const OvImage*, const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvGIFFrame::DrawBlendedMasked(double, const OvImage*, const OvRect&, std::uint32_t, std::uint32_t,
                                   std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvGIFFrame::DrawBlended(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,
                             std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                             std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const
{
    // Only opaque pixels are drawn; transparent ones leave the destination as it is.
    GetImage().DrawBlendedMasked(opacity, &GetMask(), rect, dstX, dstY, dstRowBytes, dstPixelBytes, redOffset,
                                 greenOffset, blueOffset, dst);
}

void OvGIFFrame::MaskTile(const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t,
                          const std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvGIFFrame::BlendTile(double, const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t,
                           const std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvGIFFrame::BlendTileMasked(double, const OvRect&, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*,
                                 std::uint32_t, const std::uint8_t*) const
{
    throw OV_ERROR(errNotImplemented);
}

void OvGIFFrame::Reset()
{
    image.reset();
    mask.reset();
    backgroundColor = OvColor{};
}

// ---- Parts and frame info ----

OvIndexedImage& OvGIFFrame::GetImage() const
{
    return Require(image);
}

OvBitmapImage& OvGIFFrame::GetMask() const
{
    return Require(mask);
}

std::unique_ptr<OvIndexedImage> OvGIFFrame::ReplaceImage(std::unique_ptr<OvIndexedImage> newImage)
{
    if (!newImage || !newImage->GetInfo()) throw OV_ERROR(errBadArgument);
    std::swap(image, newImage);
    return newImage;
}

OvGIFFrameInfo& OvGIFFrame::GetFrameInfo() const
{
    auto* info = dynamic_cast<OvGIFFrameInfo*>(GetImage().GetInfo());
    if (!info) throw OV_ERROR(errBadArgument);
    return *info;
}

bool OvGIFFrame::HasTransparency() const
{
    return GetFrameInfo().hasTransparency;
}

void OvGIFFrame::SetHasTransparency(bool flag)
{
    GetFrameInfo().hasTransparency = flag;
}

std::uint8_t OvGIFFrame::GetTransparentIndex() const
{
    return GetFrameInfo().transparentIndex;
}

// ---- Transparency ----

bool OvGIFFrame::HasTransparentPixels() const
{
    const OvBitmapImage& ownMask = GetMask();
    const std::uint32_t maskWidth = ownMask.GetWidth();
    const bool transparentBit = ownMask.StoredBitOf(false);
    bool found = false;
    ForEachMaskRow(ownMask, [&](std::uint32_t, const std::uint8_t* row) {
        found = found || OvBitmapImage::FindStoredBit(row, 0, maskWidth, transparentBit) < maskWidth;
    });
    return found;
}

void OvGIFFrame::ClearTransparency()
{
    OvBitmapImage& ownMask = GetMask();
    const std::uint32_t oldBackground = ownMask.GetBackground();
    ownMask.SetBackground(1);
    ownMask.ClearPixels();
    ownMask.SetBackground(oldBackground);
    SetHasTransparency(false);
}

void OvGIFFrame::MarkColorTransparent(std::uint8_t index, bool invert)
{
    OvBitmapImage& ownMask = GetMask();
    const bool storedBit = invert != (ownMask.GetPolarity() != 0);
    bool matched = false;
    const OvIndexedImage& ownImage = GetImage();
    const std::uint32_t imageWidth = ownImage.GetWidth();
    ForEachRow(ownImage, ownMask, [&](const std::uint8_t* indexRow, std::uint8_t* maskRow) {
        // Run by run: the mask bits of a whole run of that index are set together.
        for (std::uint32_t x = FindIndex(indexRow, 0, imageWidth, index); x < imageWidth;) {
            const std::uint32_t runEnd = OvIndexedImage::IndexRunEnd(indexRow, x, imageWidth);
            OvBitmapImage::SetStoredBits(maskRow, x, runEnd, storedBit);
            matched = true;
            x = FindIndex(indexRow, runEnd, imageWidth, index);
        }
    });
    if (matched) SetHasTransparency(HasTransparentPixels());
}

void OvGIFFrame::ApplyTransparentIndex()
{
    if (!HasTransparency()) {
        ClearTransparency();
        return;
    }
    const std::uint8_t transparentIndex = GetTransparentIndex();
    try {
        ChangeRestoringOnError(mask, [&] {
            ClearTransparency();
            MarkColorTransparent(transparentIndex, false);
        });
    } catch (const OvErrorCode&) {
        SetHasTransparency(true);
        throw;
    }
}

void OvGIFFrame::AssignTransparentIndex(bool force)
{
    if (!HasTransparency() && !force) return;
    const std::uint8_t transparentIndex = ChooseTransparentIndex();
    FillTransparentPixels(transparentIndex);
    GetFrameInfo().transparentIndex = transparentIndex;
}

std::uint8_t OvGIFFrame::ChooseTransparentIndex()
{
    OvIndexedImage& ownImage = GetImage();
    // All 256 counters start at 0, so pixels whose index lies beyond the palette count where they are
    // and never in a counter of an entry.
    std::array<std::uint32_t, 256> counts{};
    ownImage.CountColorUseMasked(counts.data(), &GetMask());
    const std::uint32_t paletteCount = ownImage.GetColorTable().GetCount();
    const std::uint32_t used = CountUsedColors(counts.data(), paletteCount);
    if (IsFullTableSize(used)) return MergeRarestColor(counts.data(), paletteCount);
    if (used == paletteCount) return AddPaletteEntry(counts.data(), paletteCount);
    bool found = false;
    return static_cast<std::uint8_t>(FindUnusedColor(counts.data(), paletteCount, found));
}

// One more entry would double the table, so the color whose merge into its nearest neighbour costs
// least (pixels moved times squared color error) gives up its entry instead.
std::uint8_t OvGIFFrame::MergeRarestColor(const std::uint32_t* counts, std::uint32_t paletteCount)
{
    OvIndexedImage& ownImage = GetImage();
    const OvColorTable& palette = ownImage.GetColorTable();
    std::uint32_t chosen = 0;
    std::uint32_t chosenNeighbour = 0;
    float bestCost = 0.0f;
    bool first = true;
    for (const std::uint32_t candidate : PickRarestIndices(counts, paletteCount)) {
        const std::uint32_t neighbour = palette.FindNearestOther(candidate);
        const std::uint64_t cost = static_cast<std::uint64_t>(counts[candidate]) *
                                   SquaredDistance(palette.ColorOrBlack(candidate), palette.ColorOrBlack(neighbour));
        // The best cost is kept in single precision and later costs are compared with that rounded
        // value, so a cost that differs from it only below float precision does not win.
        if (first || static_cast<double>(cost) < static_cast<double>(bestCost)) {
            chosen = candidate;
            chosenNeighbour = neighbour;
            bestCost = static_cast<float>(cost);
            first = false;
        }
    }
    ownImage.ReplaceIndex(static_cast<std::uint8_t>(chosen), static_cast<std::uint8_t>(chosenNeighbour));
    return static_cast<std::uint8_t>(chosen);
}

// Every entry is in use and the table has room below the next size: the new last entry becomes the
// transparent index. Its color is only ever written as the transparent color; the frame's background
// is used so that a viewer that ignores transparency shows what the frame would show anyway.
// The entry is added at the first index at or beyond the table that no opaque pixel uses: normally
// the one right after it, but visible pixels whose index lies beyond the table must not turn
// transparent. The entries passed over are black, the color those pixels showed beyond the table.
std::uint8_t OvGIFFrame::AddPaletteEntry(const std::uint32_t* counts, std::uint32_t paletteCount)
{
    std::uint32_t index = paletteCount;
    while (index < 256 && counts[index] != 0) ++index;
    if (index == 256) return MergeRarestColor(counts, paletteCount);
    OvColorTable& palette = GetImage().GetColorTable();
    palette.SetCount(index + 1);
    for (std::uint32_t passed = paletteCount; passed < index; ++passed) palette.SetColor(passed, OvColor{0, 0, 0});
    palette.SetColor(index, backgroundColor);
    return static_cast<std::uint8_t>(index);
}

void OvGIFFrame::FillTransparentPixels(std::uint8_t index)
{
    const OvIndexedImage& ownImage = GetImage();
    const OvBitmapImage& ownMask = GetMask();
    if (IsEmpty(ownImage) || ownImage.ArePixelsLocked() || ownMask.ArePixelsLocked()) throw OV_ERROR(errBadValue);
    const std::uint32_t imageWidth = ownImage.GetWidth();
    ForEachRow(ownImage, ownMask, [&](std::uint8_t* indexRow, const std::uint8_t* maskRow) {
        OvBitmapImage::ForEachStoredRun(maskRow, 0, imageWidth, ownMask.StoredBitOf(false),
                                        [&](std::uint32_t begin, std::uint32_t end) {
                                            std::fill(indexRow + begin, indexRow + end, index);
                                        });
    });
}

// ---- Cropping ----

OvRect OvGIFFrame::OpaqueBounds() const
{
    const OvBitmapImage& ownMask = GetMask();
    return ownMask.StoredBitBounds(OvRect{0, 0, ownMask.GetHeight(), ownMask.GetWidth()}, ownMask.StoredBitOf(true));
}

std::unique_ptr<OvGIFFrame> OvGIFFrame::CropToOpaque(const OvRect& keep) const
{
    return CroppedTo(OpaqueCropBounds(keep));
}

OvRect OvGIFFrame::OpaqueCropBounds(const OvRect& keep) const
{
    // An empty frame has not even the one pixel an all-transparent frame is cut to.
    if (IsEmpty(GetMask())) throw OV_ERROR(errBadValue);
    const OvRect bounds = Union(OpaqueBounds(), keep);
    // With nothing to keep, the top-left pixel stands for the frame: a GIF frame cannot be empty.
    return bounds.IsEmpty() ? OvRect{0, 0, 1, 1} : bounds;
}

std::unique_ptr<OvGIFFrame> OvGIFFrame::CroppedTo(const OvRect& bounds) const
{
    auto cropped = CropFrame(bounds);
    auto info = OV_NEW(OvGIFFrameInfo, GetFrameInfo());
    info->left = static_cast<std::uint16_t>(info->left + bounds.left);
    info->top = static_cast<std::uint16_t>(info->top + bounds.top);
    info->width = static_cast<std::uint16_t>(bounds.Width());
    info->height = static_cast<std::uint16_t>(bounds.Height());
    cropped->GetImage().SetInfo(std::move(info));
    return cropped;
}
