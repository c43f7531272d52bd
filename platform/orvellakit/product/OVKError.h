#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The product layer's errors.
inline constexpr std::string_view OVKErrorDomain = "OVKErrorDomain";

// User-info keys of OVKErrorDomain.
// The key path of the parameter that failed validation.
inline constexpr std::string_view kOVKInvalidParameterErrorKey = "kOVKInvalidParameterErrorKey";
// A session identifier string that does not parse or names no enrollment ("<nil>" when absent).
inline constexpr std::string_view kOVKSessionIdentifierStringErrorKey = "kOVKSessionIdentifierStringErrorKey";
// The alert service's own error number.
inline constexpr std::string_view kOVKBellcueErrorCodeKey = "kOVKBellcueErrorCodeKey";
// The identifier of an item that was not found.
inline constexpr std::string_view kOVKItemNameErrorKey = "kOVKItemNameErrorKey";
// The absolute string of a link no application handles.
inline constexpr std::string_view kOVKURLStringErrorKey = "kOVKURLStringErrorKey";
// The feature whose permission cannot be changed.
inline constexpr std::string_view kOVKPWFeatureErrorKey = "kOVKPWFeatureErrorKey";
// An identifier that names nothing usable.
inline constexpr std::string_view kOVKInvalidIdentifierErrorKey = "kOVKInvalidIdentifierErrorKey";

// An error of OVKErrorDomain; an empty user info means none.
ErrorPtr OVKErrorWithCodeAndUserInfo(std::int64_t code, Value::Dictionary userInfo = {});
