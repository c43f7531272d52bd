#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/services/NotifyService.h"

// The teacher's lock of the device, held for as long as the product's lock screen is up: the
// exclusive, long-running operation that a management lock starts. Once exclusive it shows the
// lock-screen plug-in "OrvellaLockScreen" with the request's passcode and label, locks the
// device, wakes the screen and pauses what plays. It ends when the plug-in asks to be dismissed
// (no result) or when it is cancelled (the task layer's 404), typically because another request
// became exclusive; either way it takes the plug-in down first.
//
// While the plug-in is on screen the device model counts the device as locked by the teacher:
// the operation tells it through the did-lock and did-unlock notifications below.
class LRNLockLongRunningOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNLockLongRunningOperation";
    static constexpr std::string_view kLockScreenPluginBundleName = "OrvellaLockScreen";

    // The plug-in's context keys: the daemon's process identifier (always), the passcode and the
    // label (each only when the request has one).
    static constexpr std::string_view kContextProcessIdentifierKey = "learnerdPID";
    static constexpr std::string_view kContextPasscodeKey = "passcode";
    static constexpr std::string_view kContextLockedByLabelKey = "lockedByLabel";
    // System-wide notify names the plug-in posts: it is on screen; it asks to be dismissed.
    static constexpr std::string_view kPluginDidAppearNotifyName = "com.quillon.learnerd.lockScreenPluginDidAppear";
    static constexpr std::string_view kPluginWantsDismissalNotifyName = "com.quillon.learnerd.lockScreenPluginWantsDismissal";

    static std::shared_ptr<LRNLockLongRunningOperation> make(std::shared_ptr<Object> request,
                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate);

    // The base validation, then the class (task-layer 2, "request"), then a passcode, when there
    // is one, by isFourDigitPasscode() (task-layer 2 with the bare key path "passcode").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);
    // Exactly four characters, each an ASCII digit.
    static bool isFourDigitPasscode(std::string_view passcode);

    // Disables the lock-screen plug-in bundle "OrvellaLockScreen". Safe from any thread; the
    // daemon calls it at start-up in case an earlier run left the device locked.
    static void unloadLockScreenPlugin();

    // The task layer's cancel, then the plug-in taken down and the operation ended.
    void cancel() override;

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidBecomeExclusive() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    // From any thread: on the main run loop, and only while the operation executes, ends the
    // notify registrations, tells the device model that the lock is over (when the plug-in had
    // appeared), takes the plug-in down and ends, with 404 when cancelled.
    void unloadPluginAndFinishIfNeeded();
    void lockScreenPluginDidAppear();

    // Main thread only.
    int mDidAppearObserver = NotifyService::kInvalidToken;
    bool mLockScreenPluginDidAppear = false;
    int mDidDismissObserver = NotifyService::kInvalidToken;
};

// In-process notifications of the teacher's lock, posted by the lock operation on the default
// center with the operation as object; the device model follows them to tell a teacher's lock
// from the student's own.
//
// The lock screen is on screen. User info: {LRNLockLongRunningOperationPasscodeKey: the passcode}
// when the lock has one, else none.
inline constexpr std::string_view LRNLockLongRunningOperationDidLockNotification = "LRNLockLongRunningOperationDidLockNotification";
// The lock ended after its lock screen had been on screen. No user info.
inline constexpr std::string_view LRNLockLongRunningOperationDidUnlockNotification =
    "LRNLockLongRunningOperationDidUnlockNotification";
inline constexpr std::string_view LRNLockLongRunningOperationPasscodeKey = "LRNLockLongRunningOperationPasscodeKey";
