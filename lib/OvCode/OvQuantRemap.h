// OvQuantRemap: the remap task, turning a 24-bit image into an indexed image on a given palette,
// with optional serpentine error diffusion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvIndexedImage.h"
#include "OvCode/OvProgressTask.h"
#include "OvCode/OvRGBImage.h"

class OvQuantRemap : public OvProgressTask {
public:
    OvQuantRemap() = default;

    // Keeps a copy of the table (errOutOfMemory when it cannot be obtained).
    void SetPalette(const OvColorTable& colorTable);
    void SetDither(bool on) { dither = on ? 1 : 0; }
    // The image stays the caller's and must outlive Remap.
    void SetSource(const OvRGBImage* rgbImage) { source = rgbImage; }
    // 256 flags restricting the output to some palette entries; null allows every entry.
    void SetAllowedEntries(const std::uint8_t* flags);

    // Remaps the source into target (which must have the source's size and receives a copy of the
    // palette), or into a new image on the palette when target is null, and hands it over.
    // errBadArgument without a source or for a target of another size, errBadValue when no palette
    // entry may be used, errCancelled when the progress receiver cancels.
    std::unique_ptr<OvIndexedImage> Remap(std::unique_ptr<OvIndexedImage> target);

private:
    void RemapPixels(OvIndexedImage& target);

    OvColorTable palette;
    std::uint16_t paletteSize = 256;
    std::uint8_t dither = 1;
    // Errors are divided by 2 * (11 - damping) instead of Floyd-Steinberg's 16, spreading less.
    std::uint8_t damping = 2;
    const OvRGBImage* source = nullptr;
    std::optional<std::array<std::uint8_t, 256>> allowed;
};
