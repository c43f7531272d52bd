#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The device-management layer's errors.
inline constexpr std::string_view GVFErrorDomain = "GVFErrorDomain";

// User-info keys of GVFErrorDomain.
// The bundle identifier of the application concerned.
inline constexpr std::string_view GVFBundleIdentifierErrorKey = "GVFBundleIdentifierErrorKey";
// The link that could not be opened.
inline constexpr std::string_view GVFURLStringErrorKey = "GVFURLStringErrorKey";

// An error of GVFErrorDomain; an empty user info means none.
ErrorPtr GVFErrorWithCodeAndUserInfo(std::int64_t code, Value::Dictionary userInfo = {});
