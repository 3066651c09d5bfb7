// OvGIFGlobalInfo: the screen-level fields of a GIF stream that survive a read and write.
#pragma once

#include <cstdint>
#include <memory>

#include "OvCode/OvColorTable.h"
#include "OvCode/OvImgFmtGlobalInfo.h"
#include "OvCode/OvList.h"

class OvGIFComment;

class OvGIFGlobalInfo : public OvImgFmtGlobalInfo {
public:
    OvGIFGlobalInfo() = default;
    OvGIFGlobalInfo(const OvGIFGlobalInfo&) = delete;
    OvGIFGlobalInfo& operator=(const OvGIFGlobalInfo&) = delete;
    ~OvGIFGlobalInfo() override;

    std::uint32_t GetFormatName(char* buffer, std::uint32_t bufferSize) const override;
    std::unique_ptr<OvImgFmtGlobalInfo> Clone() const override;

    // Appends a comment that the list owns from now on; on errOutOfMemory the comment is freed.
    void AddComment(std::unique_ptr<OvGIFComment> comment);
    void DeleteComments();

    std::uint32_t version = 0;               // 0 for "87a", 1 for "89a"
    bool hasColorTable = false;
    std::uint8_t colorResolution = 0;        // bits per primary color, 1 to 8
    std::uint16_t colorCount = 0;            // declared global table size, 0 without a table
    OvColorTable colorTable;
    bool sorted = false;
    std::uint8_t backgroundIndex = 0;
    bool hasLoopCount = false;               // a NETSCAPE2.0 or ANIMEXTS1.0 loop block was read, or one is to be written
    std::uint16_t loopCount = 0;
    std::uint8_t aspectRatio = 0;            // the pixel aspect byte as stored
    OvList comments;                         // owned OvGIFComment items, in file order
};
