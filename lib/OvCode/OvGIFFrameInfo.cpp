/*
 * Gives GIF frame records their format name and a copy made by the defaulted member-wise copy
 * constructor.
 */
#include "OvCode/OvGIFFrameInfo.h"

#include "OvCode/OvFormatName.h"
#include "OvCode/OvNew.h"

std::uint32_t OvGIFFrameInfo::GetFormatName(char* buffer, std::uint32_t bufferSize) const
{
    return OvCopyFormatName("GIF", buffer, bufferSize);
}

std::unique_ptr<OvImgFmtFrameInfo> OvGIFFrameInfo::Clone() const
{
    return OV_NEW(OvGIFFrameInfo, *this);
}
