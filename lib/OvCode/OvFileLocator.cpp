/*
 * Keeps a caller's path as an owned string with a set flag, and turns a failed copy into
 * errOutOfMemory.
 */
#include "OvCode/OvFileLocator.h"

#include <new>

#include "OvCode/OvErrorCode.h"

namespace {

std::string CopyPath(std::string_view text)
{
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
}

}  // namespace

void OvFileLocator::SetPath(std::string_view text)
{
    path = CopyPath(text);
    isSet = 1;
}

std::string OvFileLocator::GetPath() const
{
    return CopyPath(path);
}
