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

// In-process notifications of the teacher's lock, posted by the lock operation on the default
// center; the device model follows them to tell a teacher's lock from the student's own.
//
// The lock screen is on screen. User info: {LRNLockLongRunningOperationPasscodeKey: the passcode}
// when the lock has one, else none.
inline constexpr std::string_view LRNLockLongRunningOperationDidLockNotification = "LRNLockLongRunningOperationDidLockNotification";
// The lock ended after its lock screen had been on screen. No user info.
inline constexpr std::string_view LRNLockLongRunningOperationDidUnlockNotification =
    "LRNLockLongRunningOperationDidUnlockNotification";
inline constexpr std::string_view LRNLockLongRunningOperationPasscodeKey = "LRNLockLongRunningOperationPasscodeKey";
