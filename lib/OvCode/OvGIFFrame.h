// OvGIFFrame: one GIF frame in memory: an indexed image (pixels, palette, frame info) and a one-bit
// transparency mask of the same size, plus the color shown under transparent pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvBitmapImage.h"
#include "OvCode/OvColor.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvImage.h"
#include "OvCode/OvIndexedImage.h"

// GIF keeps one transparent index per frame; the frame keeps a per-pixel mask instead (logical value
// 0 transparent, 1 opaque) and chooses the index anew just before it is written.
class OvGIFFrame : public OvImage {
public:
    // The frame info a frame gets when its image carries none: the values of a new OvGIFFrameInfo.
    // It lives from first use to exit.
    static const OvGIFFrameInfo& GetDefaultInfo();

    // A new image of that size with a one-entry black palette and an all-opaque mask.
    OvGIFFrame(std::uint32_t width, std::uint32_t height);
    // A copy of a decoded image; its frame info's transparent index becomes the mask.
    explicit OvGIFFrame(const OvIndexedImage& indexedImage);
    // The same for a decoded image that the frame takes over instead of copying.
    explicit OvGIFFrame(std::unique_ptr<OvIndexedImage> decodedImage);
    // Copies of both; the two must have the same size (errBadValue otherwise).
    OvGIFFrame(const OvIndexedImage& indexedImage, const OvBitmapImage& bitmapMask);
    OvGIFFrame(const OvGIFFrame& other);
    OvGIFFrame& operator=(const OvGIFFrame&) = delete;

    // Virtual operations in the slot order of OvImage.
    std::unique_ptr<OvImage> Clone() const override;                                          // 0
    void SetSize(std::uint32_t newWidth, std::uint32_t newHeight) override;                   // 1
    void SetTileSize(std::uint32_t newTileWidth, std::uint32_t newTileHeight) override;       // 4
    OvImgFmtFrameInfo* GetInfo() const override;                                              // 5
    void SetInfo(std::unique_ptr<OvImgFmtFrameInfo> newInfo) override;                        // 6
    std::unique_ptr<OvImgFmtFrameInfo> DetachInfo() override;                                 // 8
    void ReadRGB(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 10
                 std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                 std::uint32_t blueOffset, std::uint8_t* dst) const override;
    std::unique_ptr<OvImage> Crop(const OvRect& rect) const override;                        // 11
    void Paste(const OvPoint& point, const OvImage& src) override;                            // 12
    std::unique_ptr<OvImage> Rotated(double angle) const override;                            // 13
    std::unique_ptr<OvImage> RotatedFill(double angle, const OvColor& fillColor) const override; // 14
    std::unique_ptr<OvImage> FlippedHorizontally() const override;                            // 15
    std::unique_ptr<OvImage> FlippedVertically() const override;                              // 16
    std::unique_ptr<OvImage> Scaled(std::uint32_t newWidth, std::uint32_t newHeight) const override; // 17
    void DrawThroughMask(const OvImage* mask, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, // 18
                         std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                         std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const override;
    void DrawBlendedMasked(double opacity, const OvImage* mask, const OvRect& rect, std::uint32_t dstX, // 19
                           std::uint32_t dstY, std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes,
                           std::uint32_t redOffset, std::uint32_t greenOffset, std::uint32_t blueOffset,
                           std::uint8_t* dst) const override;
    void DrawBlended(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,     // 20
                     std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                     std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst) const override;
    void MaskTile(const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstRowBytes, // 21
                  std::uint32_t dstPixelBytes, std::uint32_t redOffset, std::uint32_t greenOffset,
                  std::uint32_t blueOffset, std::uint8_t* dst, std::uint32_t srcRowBytes,
                  const std::uint8_t* src) const override;
    void BlendTile(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY,       // 22
                   std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                   std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                   std::uint32_t srcRowBytes, const std::uint8_t* src) const override;
    void BlendTileMasked(double opacity, const OvRect& rect, std::uint32_t dstX, std::uint32_t dstY, // 23
                         std::uint32_t dstRowBytes, std::uint32_t dstPixelBytes, std::uint32_t redOffset,
                         std::uint32_t greenOffset, std::uint32_t blueOffset, std::uint8_t* dst,
                         std::uint32_t srcRowBytes, const std::uint8_t* src) const override;
    ~OvGIFFrame() override = default;                                                         // 24
    // 25: the frame lets go of its image and mask. They are deleted rather than leaked, since the
    // frame is their only owner; the frame is then empty and every operation on a part refuses.
    void Reset() override;

    // The parts; errBadArgument when missing.
    OvIndexedImage& GetImage() const;
    OvBitmapImage& GetMask() const;
    // newImage must carry a frame info (errBadArgument otherwise); the old image goes to the caller.
    std::unique_ptr<OvIndexedImage> ReplaceImage(std::unique_ptr<OvIndexedImage> newImage);

    const OvColor& GetBackground() const { return backgroundColor; }
    void SetBackground(const OvColor& color) { backgroundColor = color; }

    // The frame info's transparency fields; errBadArgument without a frame info.
    bool HasTransparency() const;
    void SetHasTransparency(bool flag);
    std::uint8_t GetTransparentIndex() const;

    // Whether any mask pixel has logical value 0.
    bool HasTransparentPixels() const;
    // Every pixel opaque, hasTransparency 0.
    void ClearTransparency();
    // Pixels of that image index become transparent, or opaque when invert is set.
    void MarkColorTransparent(std::uint8_t index, bool invert);
    // Exactly the pixels of the frame info's transparent index become transparent.
    void ApplyTransparentIndex();
    // Chooses the index to write for transparent pixels and writes it into them.
    void AssignTransparentIndex(bool force);
    // Every transparent pixel gets that image index.
    void FillTransparentPixels(std::uint8_t index);
    // A new frame cut to the opaque pixels, its frame info moved to match. A non-empty rectangle
    // keep (frame coordinates, inside the frame) is kept as well, opaque or not.
    std::unique_ptr<OvGIFFrame> CropToOpaque(const OvRect& keep = OvRect{}) const;
    // The two halves of CropToOpaque: the rectangle it cuts to, and the cut itself. A cut to the
    // whole frame gives a copy whose only change is hasTransparency set to HasTransparentPixels().
    OvRect OpaqueCropBounds(const OvRect& keep = OvRect{}) const;
    std::unique_ptr<OvGIFFrame> CroppedTo(const OvRect& bounds) const;

private:
    // Takes the two parts as they are (no copies); they must have the same size. The parts are taken
    // by reference, so a caller may still read one while it makes the other.
    OvGIFFrame(std::unique_ptr<OvIndexedImage>&& ownImage, std::unique_ptr<OvBitmapImage>&& ownMask);
    // Same, then gives the new frame this frame's background color.
    std::unique_ptr<OvGIFFrame> FrameFromParts(std::unique_ptr<OvImage> newImage,
                                               std::unique_ptr<OvImage> newMask) const;
    std::unique_ptr<OvGIFFrame> CropFrame(const OvRect& rect) const;

    void AttachDefaultInfo();
    OvGIFFrameInfo& GetFrameInfo() const;
    // The index to write for transparent pixels, freeing or adding a palette entry when needed.
    std::uint8_t ChooseTransparentIndex();
    std::uint8_t MergeRarestColor(const std::uint32_t* counts, std::uint32_t paletteCount);
    std::uint8_t AddPaletteEntry(const std::uint32_t* counts, std::uint32_t paletteCount);
    // The smallest rectangle holding every opaque pixel; empty when there is none.
    OvRect OpaqueBounds() const;

    std::unique_ptr<OvIndexedImage> image;
    std::unique_ptr<OvBitmapImage> mask;
    OvColor backgroundColor;
};
