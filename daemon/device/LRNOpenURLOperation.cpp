#include "daemon/device/LRNOpenURLOperation.h"

#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNAppLockSuspension.h"
#include "daemon/device/LRNHomarchServices.h"
#include "daemon/device/URLAdditions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/ApplicationLaunchService.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/PWConstants.h"

namespace {

const LRNRequestDispatchRegistration<LRNOpenURLOperation, GVFOpenURLRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

ErrorPtr cancelledError()
{
    return RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode);
}

// The open is under way and waits for the student to unlock: the service that opens URLs says it
// failed, but underneath the launch only waits.
bool isWaitingForUnlock(const ErrorPtr& error)
{
    if (!error || !error->is(ApplicationLaunchService::kOpenApplicationServiceErrorDomain,
                             ApplicationLaunchService::kOpenApplicationServiceErrorRequestFailed))
        return false;
    const ErrorPtr underlying = error->underlyingError();
    return underlying && underlying->is(ApplicationLaunchService::kOpenApplicationErrorDomain,
                                        ApplicationLaunchService::kOpenApplicationErrorWaitingForUnlock);
}

}  // namespace

std::shared_ptr<LRNOpenURLOperation> LRNOpenURLOperation::make(std::shared_ptr<Object> request,
                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNOpenURLOperation>(new LRNOpenURLOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNOpenURLOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFOpenURLRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    if (!std::static_pointer_cast<const GVFOpenURLRequest>(request)->url)
        return invalidRequestField(RequestFamily::DeviceManagement, "url", error);
    return true;
}

const URL& LRNOpenURLOperation::requestedURL() const
{
    // Validation let only this class, with a link, through.
    return *static_cast<const GVFOpenURLRequest&>(*request()).url;
}

void LRNOpenURLOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    if (!enrollmentRecordOrEndNotEnrolled()) return;
    // The look-up must not count the app lock's own restrictions, so they are lifted until it
    // answers.
    mAppLockSuspension = LRNAppLockSuspension::suspend();
    lrn_handlingApp(*std::static_pointer_cast<const GVFOpenURLRequest>(request)->url,
                    [weak = weakAs<LRNOpenURLOperation>()](std::optional<std::string> bundleIdentifier, ErrorPtr error) {
                        if (auto self = weak.lock()) self->handlingAppDidResolve(std::move(bundleIdentifier), std::move(error));
                    });
}

void LRNOpenURLOperation::handlingAppDidResolve(std::optional<std::string> bundleIdentifier, ErrorPtr error)
{
    // Whatever became of this operation meanwhile.
    restoreAppLockRestrictions();
    if (!isExecuting()) return;
    if (isCanceled()) {
        endOperationWithError(cancelledError());
        return;
    }
    if (error) {
        failWithUnderlyingError(std::move(error));
        return;
    }
    operationLog().info("%@: Bundle ID of app handling URL: %{public}@", this, bundleIdentifier);
    if (!bundleIdentifier) {
        failWithUnderlyingError(nullptr);
        return;
    }
    mBundleIdentifier = std::move(*bundleIdentifier);
    askUserPermissionForFeature(std::make_shared<LRNPWFeature>(std::string(PWFeatureOrvellaOpenURLAllowed), context()->enrollmentRecord()),
                                LRNAskAlertText::openURLTextWithInstructorName(instructorName()));
}

void LRNOpenURLOperation::restoreAppLockRestrictions()
{
    if (!mAppLockSuspension.resumeUnlessChanged())
        operationLog().info("%@: The app lock changed during the look-up; its restrictions stay as they are", this);
}

void LRNOpenURLOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (isCanceled())
        endOperationWithError(cancelledError());
    else if (askOperation->error())
        failWithUnderlyingError(askOperation->error());
    else
        becomeExclusive();
}

void LRNOpenURLOperation::operationDidBecomeExclusive()
{
    if (isCanceled()) {
        endOperationWithError(cancelledError());
        return;
    }
    ErrorPtr error;
    if (!openRequestedURL(&error)) {
        failWithUnderlyingError(std::move(error));
        return;
    }
    waitForDeviceToUnlock();
}

bool LRNOpenURLOperation::openRequestedURL(ErrorPtr* error)
{
    operationLog().info("%@: Opening URL %{public}@", this, requestedURL().absoluteString());
    const Value::Dictionary options{{std::string(LRNHomarchServices::applicationLaunchFromURLOptionUnlockDeviceKey()), true},
                                    {std::string(ApplicationLaunchService::kOpenApplicationOptionUnlockDevice), true},
                                    {std::string(ApplicationLaunchService::kOpenApplicationOptionPromptForUnlock), true}};
    const std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    ErrorPtr openError;
    if (registry && registry->openURL(requestedURL(), options, &openError)) return true;
    if (isWaitingForUnlock(openError)) return true;
    setError(error, std::move(openError));
    return false;
}

void LRNOpenURLOperation::waitForDeviceToUnlock()
{
    operationLog().info("%@: Waiting for device to unlock", this);
    if (LRNDevice::currentDevice()->lockState() == LRNDevice::kLockStateUnlocked) {
        operationLog().info("%@: Device already unlocked", this);
        waitForTargetApplicationToBecomeActive();
        return;
    }
    mUnlockWait.start(sharedAs<LRNOpenURLOperation>(), ObservableProperties::Options::New, &LRNOpenURLOperation::lockStateDidChange);
}

void LRNOpenURLOperation::lockStateDidChange()
{
    // A change posted before the observation stopped must not open the link a third time.
    if (!isExecuting() || !mUnlockWait.didUnlock(this)) return;
    ErrorPtr error;
    if (!openRequestedURL(&error)) {
        failWithUnderlyingError(std::move(error));
        return;
    }
    waitForTargetApplicationToBecomeActive();
}

void LRNOpenURLOperation::waitForTargetApplicationToBecomeActive()
{
    if (!mApplicationChangeWait.isActiveOrStartWaiting(sharedAs<LRNOpenURLOperation>(), mBundleIdentifier, &LRNOpenURLOperation::frontMostAppDidChange))
        return;
    operationLog().info("%@: %{public}@ already active", this, mBundleIdentifier);
    finish(nullptr);
}

void LRNOpenURLOperation::frontMostAppDidChange()
{
    if (!isExecuting()) return;
    switch (mApplicationChangeWait.primaryApplicationDidChange(this)) {
    case LRNApplicationActivationWait::Change::NotWaiting:
        return;
    case LRNApplicationActivationWait::Change::BecameActive:
        finish(nullptr);
        return;
    case LRNApplicationActivationWait::Change::OtherApplication:
        operationLog().info("%@: Unexpected active app %{public}@", this, LRNDevice::currentDevice()->primaryOpenApplication());
        failWithUnderlyingError(GVFErrorWithCodeAndUserInfo(kUnexpectedApplicationErrorCode,
                                                            {{std::string(GVFBundleIdentifierErrorKey), Value(mBundleIdentifier)}}));
        return;
    }
}

void LRNOpenURLOperation::cancelIfNeeded()
{
    if (isAsking()) return;
    // Both are stopped, whichever was registered.
    const bool wasWaitingForUnlock = mUnlockWait.stop();
    const bool wasWaitingForApplication = mApplicationChangeWait.stop();
    if (wasWaitingForUnlock || wasWaitingForApplication) endOperationWithError(cancelledError());
}

void LRNOpenURLOperation::failWithUnderlyingError(ErrorPtr underlyingError)
{
    Value::Dictionary userInfo{{std::string(GVFURLStringErrorKey), Value(requestedURL().absoluteString())}};
    if (underlyingError) userInfo.emplace(std::string(kErrorUnderlyingErrorKey), Value(std::move(underlyingError)));
    finish(GVFErrorWithCodeAndUserInfo(kOpenURLFailedErrorCode, std::move(userInfo)));
}

void LRNOpenURLOperation::finish(ErrorPtr error)
{
    mApplicationChangeWait.stop();
    mUnlockWait.stop();
    if (error)
        endOperationWithError(std::move(error));
    else
        endOperationWithResultObject(Value());
}
