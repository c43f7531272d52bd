#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/device/LRNDeviceUnlockWait.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/foundation/Value.h"
#include "platform/services/NotifyService.h"

class Timer;

// The teacher's lock of the device to one application, held as the single-app restriction of the
// profile service's app-lock client, which puts the device in the single-app mode (`Steady Mode`).
// Made by the start-app-lock request, it checks the application, becomes the device's exclusive
// operation, waits for the student to unlock a passcode-locked device, installs the restriction
// and holds it until it is cancelled: then it removes the restriction and waits up to
// kWaitForExitFromTetherlockTimeout for the single-app mode to end.
class LRNAppLockLongRunningOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNAppLockLongRunningOperation";
    static constexpr double kWaitForExitFromTetherlockTimeout = 10.0;

    // Device-management errors. The application cannot be locked to (not installed or
    // restricted, or the profile service refused the restriction): GVFBundleIdentifierErrorKey
    // and the cause underneath.
    static constexpr std::int64_t kAppLockFailedErrorCode = 107;
    // The single-app mode was still on kWaitForExitFromTetherlockTimeout after the restriction
    // went; the error the lock would have ended with lies underneath.
    static constexpr std::int64_t kSteadyModeDidNotEndErrorCode = 106;
    // Task layer: the restriction was accepted but changed no setting that is in force.
    static constexpr std::int64_t kRestrictionChangedNothingErrorCode = 1;

    static std::shared_ptr<LRNAppLockLongRunningOperation> make(std::shared_ptr<Object> request,
                                                                std::shared_ptr<const LRNTaskOperationContext> context,
                                                                std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (task-layer 2, "request"), then an application
    // ("request.bundleIdentifier").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // removeTetherlockProfileWithCompletion() with no completion.
    static void removeCurrentAppLock();
    // Lifts the app-lock client's restrictions on the shared profile connection, tells the system
    // that the profiles changed, then calls `completion` (when given) on the calling thread.
    static void removeTetherlockProfileWithCompletion(const std::function<void()>& completion);

    // The app-lock client's restriction dictionary on the shared profile connection; none when it
    // has none or an empty one.
    static std::optional<Value::Dictionary> appLockClientRestrictions();
    // When the app-lock client has restrictions, lifts them (no dictionary in their place) and
    // answers them, so that applyAppLockClientRestrictions() can put them back; else answers none.
    static std::optional<Value::Dictionary> liftAppLockClientRestrictions();
    // Applies `restrictions` as the app-lock client's, without apps or texts.
    static void applyAppLockClientRestrictions(const std::optional<Value::Dictionary>& restrictions);

    // Device-management error 107 for the application, with `underlyingError` when given.
    static ErrorPtr appLockErrorForBundleIdentifier(std::string_view bundleIdentifier, ErrorPtr underlyingError);

    // Only the first call acts: on the main run loop, while the operation executes, it removes
    // the restriction and ends once the single-app mode is over (see the class comment).
    void cancel() override;

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidBecomeExclusive() override;
    // Whatever ends the operation drops its timer and its registration.
    void operationWillFinish() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    const std::string& bundleIdentifier() const;
    // The unlock prompt's answer, on the main run loop.
    void unlockPromptDidOpen(ErrorPtr error);
    void lockStateDidChange();
    void installTetherlockRestriction();
    void cleanupAndFinishWithError(ErrorPtr error);
    // Registers for the single-app mode's changes, arms the timer and checks at once.
    void waitForExitFromTetherlock();
    void checkSteadyModeStatus();
    void waitForExitFromTetherlockTimeoutDidFire();
    void stopWaitingForExitFromTetherlock();

    std::atomic<bool> mCancelHandled = false;
    // Main thread only.
    LRNDeviceUnlockWait mUnlockWait;
    ErrorPtr mError;
    std::shared_ptr<Timer> mWaitForExitFromTetherlockTimeoutTimer;
    NotifyService::ObserverToken mSteadyModeObserver = NotifyService::kNoObserver;
};
