#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// The daemon's way to the home-screen service: each call passes the service's answer on
// unchanged. Without a service (a tablet that could not be loaded) there is nothing to answer.
// Safe from any thread.
class LRNHomarchServices final {
public:
    LRNHomarchServices() = delete;

    // The launch option that asks the home screen to unlock the device when an application is
    // opened from a URL.
    static std::string_view applicationLaunchFromURLOptionUnlockDeviceKey();
    // Empty while the home screen itself is in front.
    static std::optional<std::string> frontmostApplicationDisplayIdentifier();
    // Every application the home screen knows, running or not.
    static std::vector<std::string> applicationDisplayIdentifiers();
    static std::optional<std::string> localizedApplicationNameForDisplayIdentifier(std::string_view identifier);
    static std::optional<Value::Data> iconImagePNGDataForDisplayIdentifier(std::string_view identifier);
};
