// Captures the OvErrorCode that an action raises, so tests can look at its code and origin.
#pragma once

#include <functional>
#include <optional>

#include "OvCode/OvErrorCode.h"

// The error the action raised, or nothing when it succeeded.
inline std::optional<OvErrorCode> ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (OvErrorCode error) {
        return error;
    }
    return std::nullopt;
}

// The code of the error the action raised, or errNone when it succeeded.
inline std::uint32_t ErrorCodeOf(const std::function<void()>& action)
{
    const auto error = ErrorOf(action);
    return error ? error->GetCode() : errNone;
}
