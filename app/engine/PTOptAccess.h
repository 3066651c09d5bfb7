// Typed access to the animation the engine works on: the loader only ever puts GIF frames and GIF
// global information into it.
#pragma once

#include <cstdint>

#include "OvCode/OvAnimation.h"
#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFFrame.h"
#include "OvCode/OvGIFFrameInfo.h"
#include "OvCode/OvGIFGlobalInfo.h"

// errBadArgument when the animation carries no global information.
inline OvGIFGlobalInfo& GIFGlobalInfoOf(const OvAnimation& animation)
{
    auto* info = static_cast<OvGIFGlobalInfo*>(animation.GetGlobalInfo());
    if (!info) throw OV_ERROR(errBadArgument);
    return *info;
}

inline OvGIFFrame& GIFFrameAt(const OvAnimation& animation, std::uint32_t index)
{
    return *static_cast<OvGIFFrame*>(animation.GetFrame(index));
}

// errBadArgument when the frame carries no frame information.
inline OvGIFFrameInfo& GIFFrameInfoOf(const OvGIFFrame& frame)
{
    auto* info = static_cast<OvGIFFrameInfo*>(frame.GetInfo());
    if (!info) throw OV_ERROR(errBadArgument);
    return *info;
}
