#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The task layer's errors.
inline constexpr std::string_view RLYErrorDomain = "RLYErrorDomain";

// The codes the task layer makes itself.
// A parameter failed validation; the key path is under kRLYInvalidParameterErrorKey.
inline constexpr std::int64_t kRLYInvalidParameterErrorCode = 2;
// No operation serves the request's class; its name is under kRLYErrorRequestNameKey.
inline constexpr std::int64_t kRLYRequestNotServedErrorCode = 403;
// The operation was cancelled.
inline constexpr std::int64_t kRLYCancelledErrorCode = 404;
// The session or its connection is not there (any more) to carry it.
inline constexpr std::int64_t kRLYUnavailableErrorCode = 503;

// User-info keys of RLYErrorDomain.
// The key path of the parameter that failed validation.
inline constexpr std::string_view kRLYInvalidParameterErrorKey = "kRLYInvalidParameterErrorKey";
// The class name of a request that no operation serves.
inline constexpr std::string_view kRLYErrorRequestNameKey = "kRLYErrorRequestNameKey";

// An error of RLYErrorDomain; an empty user info means none.
ErrorPtr RLYErrorWithCodeAndUserInfo(std::int64_t code, Value::Dictionary userInfo = {});
