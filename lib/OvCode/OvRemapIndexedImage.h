// Remapping an indexed image onto another palette.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvIndexedImage.h"

// map[i] = the nearest entry of to for each entry i of from, considering only the entries whose
// allowed flag (256 flags, may be null) is set; 0 when no entry of to can answer.
void BuildIndexMap(const OvColorTable& from, const OvColorTable& to, const std::uint8_t* allowed,
                   std::uint8_t* map);

// A copy of image on palette, each pixel moved to the nearest allowed palette entry. The caller owns it.
std::unique_ptr<OvIndexedImage> RemapIndexedImage(const OvIndexedImage& image, const OvColorTable& palette,
                                                  const std::uint8_t* allowed);
