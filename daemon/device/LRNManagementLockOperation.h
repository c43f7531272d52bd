#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/device/LRNDevicePropertyWait.h"

class LRNLockLongRunningOperation;

// Serves GVFManagementLockRequest: a teacher locks the tablet behind the product's lock screen.
// After the student's consent for PWFeatureOrvellaLockDeviceAllowed it starts the long-running
// lock on the same request and ends with no result as soon as the device model reports the lock
// state "locked by the teacher". The lock itself lives on after this request has ended.
//
// Should the lock end before that state is reached, the request ends with the lock's error, or
// with kLockDidNotTakeEffectErrorCode (device-management domain) when the lock ended without one
// (its lock screen was dismissed before the device was locked). A cancel while it waits for the
// lock screen withdraws the lock too and ends with the task layer's 404.
class LRNManagementLockOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNManagementLockOperation";
    static constexpr std::int64_t kLockDidNotTakeEffectErrorCode = 100;

    static std::shared_ptr<LRNManagementLockOperation> make(std::shared_ptr<Object> request,
                                                            std::shared_ptr<const LRNTaskOperationContext> context,
                                                            std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The lock's own validation of the request.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    // The lock this request started; empty before the student has allowed it.
    const std::shared_ptr<LRNLockLongRunningOperation>& lockOperation() const { return mLockOperation; }
    void setLockOperation(std::shared_ptr<LRNLockLongRunningOperation> operation) { mLockOperation = std::move(operation); }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;
    // After a cancel while waiting for the lock screen: the teacher has withdrawn the lock, so it
    // is taken down too, and the end with the task layer's 404. During the prompt the base's
    // cancel ends the request through the gate.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    void performRequest(const std::shared_ptr<Object>& request);
    // On the main thread, for each change of the device's lock state while waiting.
    void lockStateDidChange();
    // The lock's finish event.
    void lockFailedToTakeEffect(const Operation& lockOperation);
    // Ends the wait for the lock screen; true when there was one.
    bool stopWaiting();

    // Main thread only.
    std::shared_ptr<LRNLockLongRunningOperation> mLockOperation;
    LRNDevicePropertyWait mLockScreenWait;
};
