#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/ObservableProperties.h"

class LRNAppLockLongRunningOperation;

// Serves GVFStartAppLockRequest: locks the device to one application. After the student's consent
// for PWFeatureOrvellaLockDeviceAllowed it starts the long-running app lock on the same request and
// ends with no result once the device model reports the device app-locked with that application
// in front, or with the app lock's error. The app lock lives on after this request has ended.
class LRNStartAppLockOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNStartAppLockOperation";

    static std::shared_ptr<LRNStartAppLockOperation> make(std::shared_ptr<Object> request,
                                                          std::shared_ptr<const LRNTaskOperationContext> context,
                                                          std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The app lock's own validation of the request.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);
    // The device model reports the device app-locked with this application in front.
    static bool isDeviceAppLockedToBundleIdentifier(std::string_view bundleIdentifier);

    bool requireLoggedInUser() const override { return true; }
    // The base's cancel (a prompt in flight goes), then the app lock's.
    void cancel() override;

    // The app lock this request started; empty before the student has allowed it.
    const std::shared_ptr<LRNAppLockLongRunningOperation>& appLockOperation() const { return mAppLockOperation; }
    void setAppLockOperation(std::shared_ptr<LRNAppLockLongRunningOperation> operation) { mAppLockOperation = std::move(operation); }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    const std::string& bundleIdentifier() const;
    void performRequest();
    // On the main run loop, for each change of the device's app lock or application in front.
    void appLockStateDidChange();
    // The app lock's failure event.
    void appLockOperationFailed(const Operation& appLockOperation);
    void stopObserving();

    std::shared_ptr<LRNAppLockLongRunningOperation> mAppLockOperation;
    // Main thread only.
    ObservableProperties::ObservationToken mAppLockedObservation;
    ObservableProperties::ObservationToken mPrimaryApplicationObservation;
};
