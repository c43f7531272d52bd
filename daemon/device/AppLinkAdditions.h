#pragma once

#include <string>
#include <string_view>

#include "platform/services/ApplicationRegistry.h"

// The browser, where a link opens that its app link sends there.
inline constexpr std::string_view kLRNBrowserBundleIdentifier = "com.quillon.mobilenavora";

// The application an app link opens: its target, or the browser when it opens there.
std::string lrn_handlingApp(const AppLink& appLink);
