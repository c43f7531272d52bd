#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

// Which installed application handles a link. Completions are called on the main run loop.

// The identifiers of the applications that handle the link, most preferred first: the app link's
// application, then each application the registry lists for the link's override, each once. None
// at all: an empty list with product error 13 (kOVKURLStringErrorKey = the link).
void lrn_handlingApps(const URL& url,
                      std::function<void(std::vector<std::string> bundleIdentifiers, ErrorPtr error)> completion);
// The first of those, or none with the error.
void lrn_handlingApp(const URL& url,
                     std::function<void(std::optional<std::string> bundleIdentifier, ErrorPtr error)> completion);
// Whether the link opens in an application other than the browser; false with the error when no
// application handles it.
void lrn_isDeepLink(const URL& url, std::function<void(bool deepLink, ErrorPtr error)> completion);
// Whether the registry lists an application that opens the link's override. Synchronous.
bool lrn_isHandlingAppInstalled(const URL& url);
