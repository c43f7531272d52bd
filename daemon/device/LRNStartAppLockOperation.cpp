#include "daemon/device/LRNStartAppLockOperation.h"

#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "daemon/device/LRNDeviceObservation.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/PWConstants.h"

namespace {

const LRNRequestDispatchRegistration<LRNStartAppLockOperation, GVFStartAppLockRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNStartAppLockOperation> LRNStartAppLockOperation::make(std::shared_ptr<Object> request,
                                                                         std::shared_ptr<const LRNTaskOperationContext> context,
                                                                         std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNStartAppLockOperation>(
        new LRNStartAppLockOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNStartAppLockOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return LRNAppLockLongRunningOperation::validateRequest(request, error);
}

bool LRNStartAppLockOperation::isDeviceAppLockedToBundleIdentifier(std::string_view bundleIdentifier)
{
    const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    return device->isAppLocked() && device->primaryOpenApplication() == bundleIdentifier;
}

const std::string& LRNStartAppLockOperation::bundleIdentifier() const
{
    // Validation let only this class, with an application, through.
    return *static_cast<const GVFStartAppLockRequest&>(*request()).bundleIdentifier;
}

void LRNStartAppLockOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    const auto& record = enrollmentRecordOrEndNotEnrolled();
    if (!record) return;
    askUserPermissionForFeature(std::make_shared<LRNPWFeature>(std::string(PWFeatureOrvellaLockDeviceAllowed), record),
                                LRNAskAlertText::lockTextWithInstructorName(instructorName()));
}

void LRNStartAppLockOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (askOperationAllowsRequest(*askOperation)) performRequest();
}

void LRNStartAppLockOperation::performRequest()
{
    mAppLockOperation =
        LRNAppLockLongRunningOperation::make(request(), context(), std::weak_ptr<LRNTaskOperationDelegate>(sharedAs<LRNStartAppLockOperation>()));
    enqueueOperation(mAppLockOperation);
    if (isDeviceAppLockedToBundleIdentifier(bundleIdentifier())) {
        // The new lock runs all the same and takes over from the one that holds the device.
        operationLog().info("%@: Device already locked to %{public}@ nothing to do", this, bundleIdentifier());
        endOperationWithResultObject(Value());
        return;
    }
    const std::shared_ptr<LRNStartAppLockOperation> self = sharedAs<LRNStartAppLockOperation>();
    mPrimaryApplicationObservation = lrn_observeDeviceProperty(OVKDevice::kPrimaryOpenApplicationKey, ObservableProperties::Options::None,
                                                               self, &LRNStartAppLockOperation::appLockStateDidChange);
    // The first answer comes at once.
    mAppLockedObservation = lrn_observeDeviceProperty(OVKDevice::kAppLockedKey, ObservableProperties::Options::NewAndInitial, self,
                                                      &LRNStartAppLockOperation::appLockStateDidChange);
    mAppLockOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& appLock, const Value&) { static_cast<LRNStartAppLockOperation&>(target).appLockOperationFailed(appLock); },
        Operation::kEventDidFail);
}

void LRNStartAppLockOperation::appLockStateDidChange()
{
    if (!isExecuting()) return;
    const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    operationLog().info("%@: App Locked: %{public}@ Primary App: %{public}@", this, static_cast<int>(device->isAppLocked()),
                        device->primaryOpenApplication());
    if (!isDeviceAppLockedToBundleIdentifier(bundleIdentifier())) return;
    operationLog().info("%@: Device app locked to %{public}@", this, bundleIdentifier());
    stopObserving();
    endOperationWithResultObject(Value());
}

void LRNStartAppLockOperation::appLockOperationFailed(const Operation& appLockOperation)
{
    if (!isExecuting()) return;
    stopObserving();
    endOperationWithError(appLockOperation.error());
}

void LRNStartAppLockOperation::stopObserving()
{
    mAppLockedObservation.cancel();
    mPrimaryApplicationObservation.cancel();
}

void LRNStartAppLockOperation::cancel()
{
    LRNTaskOperation::cancel();
    // Set on the main thread, as is every cancel the daemon makes of a request.
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNStartAppLockOperation>()] {
        auto self = weak.lock();
        if (self && self->mAppLockOperation) self->mAppLockOperation->cancel();
    });
}
