#pragma once

#include <string_view>

// The teacher's lock of the device, shown by the lock-screen plug-in. For now only its class-level
// part: taking the plug-in down, which the daemon does at start-up in case an earlier run left the
// device locked.
class LRNLockLongRunningOperation final {
public:
    static constexpr std::string_view kLockScreenPluginBundleName = "OrvellaLockScreen";

    LRNLockLongRunningOperation() = delete;

    // Disables the lock-screen plug-in bundle "OrvellaLockScreen". Safe from any thread.
    static void unloadLockScreenPlugin();
};
