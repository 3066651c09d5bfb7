// OvGIFFrameInfo: the per-frame GIF fields: graphic control data, image descriptor, local table.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvImgFmtFrameInfo.h"

class OvGIFFrameInfo : public OvImgFmtFrameInfo {
public:
    OvGIFFrameInfo() = default;
    OvGIFFrameInfo(const OvGIFFrameInfo&) = default;
    OvGIFFrameInfo& operator=(const OvGIFFrameInfo&) = default;

    std::uint32_t GetFormatName(char* buffer, std::uint32_t bufferSize) const override;
    std::unique_ptr<OvImgFmtFrameInfo> Clone() const override;

    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool hasColorTable = true;
    OvColorTable colorTable;
    bool sorted = false;
    bool interlaced = false;
    std::uint8_t codeSize = 8;               // LZW minimum code size
    bool hasControl = true;                  // a graphic control extension belongs to the frame
    std::uint16_t delay = 0;                 // hundredths of a second
    bool userInput = false;
    std::uint32_t disposal = 0;              // 0 to 7
    bool hasTransparency = false;
    std::uint8_t transparentIndex = 0;
};
