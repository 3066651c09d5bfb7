// OV_NEW: creates an object the caller owns, raising errOutOfMemory (with the calling source file and
// line) instead of std::bad_alloc when it cannot be obtained.
#pragma once

#include <memory>
#include <new>

#include "OvCode/OvErrorCode.h"

template <class T>
std::unique_ptr<T> OvOwnOrRaise(T* created, const OvErrorCode& error)
{
    if (!created) throw error;
    return std::unique_ptr<T>(created);
}

#define OV_NEW(T, ...) OvOwnOrRaise(new (std::nothrow) T(__VA_ARGS__), OV_ERROR(errOutOfMemory))
