#include "daemon/device/LRNManagementLockOperation.h"

#include <string>
#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/PWConstants.h"

namespace {

const LRNRequestDispatchRegistration<LRNManagementLockOperation, GVFManagementLockRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNManagementLockOperation> LRNManagementLockOperation::make(std::shared_ptr<Object> request,
                                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNManagementLockOperation>(
        new LRNManagementLockOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNManagementLockOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return LRNLockLongRunningOperation::validateRequest(request, error);
}

void LRNManagementLockOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    const auto& record = enrollmentRecordOrEndNotEnrolled();
    if (!record) return;
    askUserPermissionForFeature(std::make_shared<LRNPWFeature>(std::string(PWFeatureOrvellaLockDeviceAllowed), record),
                                LRNAskAlertText::lockTextWithInstructorName(instructorName()));
}

void LRNManagementLockOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (askOperationAllowsRequest(*askOperation)) performRequest(request());
}

void LRNManagementLockOperation::performRequest(const std::shared_ptr<Object>& request)
{
    mLockOperation = LRNLockLongRunningOperation::make(request, context(), std::weak_ptr<LRNTaskOperationDelegate>(sharedAs<LRNManagementLockOperation>()));
    // Its whole finish, not only its failure: a lock that ends without an error before the lock
    // screen took effect (dismissed before the device locked) would otherwise leave this request
    // waiting for ever. Registered before it is handed on, which may end it at once.
    mLockOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& lock, const Value&) { static_cast<LRNManagementLockOperation&>(target).lockFailedToTakeEffect(lock); },
        Operation::kEventDidFinish);
    enqueueOperation(mLockOperation);
    if (!isExecuting()) return;

    const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    if (device->lockState() == LRNDevice::kLockStateLockedByInstructor) {
        // The new lock still replaces the one on screen, with this request's passcode and label.
        operationLog().info("%@: Device already locked", this);
        endOperationWithResultObject(Value());
        return;
    }
    operationLog().info("%@: Waiting for orvella lock screen to appear", this);
    mLockScreenWait.start(OVKDevice::kLockStateKey, ObservableProperties::Options::None, sharedAs<LRNManagementLockOperation>(),
                          &LRNManagementLockOperation::lockStateDidChange);
}

void LRNManagementLockOperation::lockStateDidChange()
{
    if (!isExecuting() || !mLockScreenWait.isWaiting()) return;
    if (LRNDevice::currentDevice()->lockState() != LRNDevice::kLockStateLockedByInstructor) return;
    stopWaiting();
    operationLog().info("%@: orvella lock screen did take effect", this);
    endOperationWithResultObject(Value());
}

void LRNManagementLockOperation::lockFailedToTakeEffect(const Operation& lockOperation)
{
    if (!isExecuting()) return;
    operationLog().info("%@: orvella lock screen failed to load", this);
    stopWaiting();
    ErrorPtr error = lockOperation.error();
    if (!error)
        error = GVFErrorWithCodeAndUserInfo(
            kLockDidNotTakeEffectErrorCode,
            {{std::string(kErrorLocalizedDescriptionKey), Value("The lock screen was dismissed before the device was locked.")}});
    endOperationWithError(std::move(error));
}

bool LRNManagementLockOperation::stopWaiting()
{
    return mLockScreenWait.stop();
}

void LRNManagementLockOperation::cancelIfNeeded()
{
    if (!stopWaiting()) return;
    if (mLockOperation) mLockOperation->cancel();
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
