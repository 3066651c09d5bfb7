// Typed access to the animation the engine works on. The loader only ever puts GIF frames and GIF
// global information into it; anything else is refused with errBadArgument rather than misread.
#pragma once

#include <cstdint>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFrame.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"

inline OvGIFGlobalInfo& GIFGlobalInfoOf(const OvAnimation& animation)
{
    auto* info = dynamic_cast<OvGIFGlobalInfo*>(animation.GetGlobalInfo());
    if (!info) throw OV_ERROR(errBadArgument);
    return *info;
}

inline OvGIFFrame& GIFFrameAt(const OvAnimation& animation, std::uint32_t index)
{
    auto* frame = dynamic_cast<OvGIFFrame*>(animation.GetFrame(index));
    if (!frame) throw OV_ERROR(errBadArgument);
    return *frame;
}

inline OvGIFFrameInfo& GIFFrameInfoOf(const OvGIFFrame& frame)
{
    auto* info = dynamic_cast<OvGIFFrameInfo*>(frame.GetInfo());
    if (!info) throw OV_ERROR(errBadArgument);
    return *info;
}
