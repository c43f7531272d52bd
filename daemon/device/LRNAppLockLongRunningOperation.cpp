#include "daemon/device/LRNAppLockLongRunningOperation.h"

#include <memory>
#include <optional>
#include <utility>

#include "daemon/core/LRNDevice.h"
#include "daemon/device/LRNOpenAppOperation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/AccessibilityService.h"
#include "platform/services/PWConstants.h"
#include "platform/services/PWProfileConnection.h"

namespace {

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

std::shared_ptr<NotifyService> notifyService()
{
    return NotifyService::sharedService();
}

}  // namespace

std::shared_ptr<LRNAppLockLongRunningOperation> LRNAppLockLongRunningOperation::make(std::shared_ptr<Object> request,
                                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNAppLockLongRunningOperation>(
        new LRNAppLockLongRunningOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNAppLockLongRunningOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFStartAppLockRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    if (!std::static_pointer_cast<const GVFStartAppLockRequest>(request)->bundleIdentifier)
        return invalidRequestField(RequestFamily::DeviceManagement, "bundleIdentifier", error);
    return true;
}

void LRNAppLockLongRunningOperation::removeCurrentAppLock()
{
    removeTetherlockProfileWithCompletion(nullptr);
}

void LRNAppLockLongRunningOperation::removeTetherlockProfileWithCompletion(const std::function<void()>& completion)
{
    if (std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection())
        profiles->applyRestrictionDictionary(std::nullopt, std::nullopt, OVKRestrictionClientAppLockIdentifier,
                                             OVKRestrictionClientAppLockIdentifier, std::nullopt, std::nullopt, nullptr,
                                             nullptr, nullptr);
    if (std::shared_ptr<NotifyService> notify = notifyService()) notify->post(PWProfileListChangedNotification);
    if (completion) completion();
}

std::optional<Value::Dictionary> LRNAppLockLongRunningOperation::appLockClientRestrictions()
{
    const std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection();
    std::optional<Value::Dictionary> restrictions =
        profiles ? profiles->clientRestrictionsForClientUUID(OVKRestrictionClientAppLockIdentifier) : std::nullopt;
    if (restrictions && restrictions->empty()) return std::nullopt;
    return restrictions;
}

std::optional<Value::Dictionary> LRNAppLockLongRunningOperation::liftAppLockClientRestrictions()
{
    std::optional<Value::Dictionary> restrictions = appLockClientRestrictions();
    if (restrictions) applyAppLockClientRestrictions(std::nullopt);
    return restrictions;
}

void LRNAppLockLongRunningOperation::applyAppLockClientRestrictions(const std::optional<Value::Dictionary>& restrictions)
{
    if (std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection())
        profiles->applyRestrictionDictionary(restrictions, OVKRestrictionClientAppLockIdentifier, OVKRestrictionClientAppLockIdentifier,
                                             nullptr, nullptr, nullptr);
}

ErrorPtr LRNAppLockLongRunningOperation::appLockErrorForBundleIdentifier(std::string_view bundleIdentifier, ErrorPtr underlyingError)
{
    Value::Dictionary userInfo{{std::string(GVFBundleIdentifierErrorKey), Value(bundleIdentifier)}};
    if (underlyingError) userInfo.emplace(std::string(kErrorUnderlyingErrorKey), Value(std::move(underlyingError)));
    return GVFErrorWithCodeAndUserInfo(kAppLockFailedErrorCode, std::move(userInfo));
}

const std::string& LRNAppLockLongRunningOperation::bundleIdentifier() const
{
    // Validation let only this class, with an application, through.
    return *static_cast<const GVFStartAppLockRequest&>(*request()).bundleIdentifier;
}

void LRNAppLockLongRunningOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    ErrorPtr error;
    if (!LRNOpenAppOperation::isBundleIdentifierInstalled(bundleIdentifier(), &error)) {
        endOperationWithError(appLockErrorForBundleIdentifier(bundleIdentifier(), error));
        return;
    }
    // Ends the exclusive operation before it, an earlier app lock or device lock, say.
    becomeExclusive();
}

void LRNAppLockLongRunningOperation::operationDidBecomeExclusive()
{
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    if (device->lockState() == LRNDevice::kLockStateUnlocked || !device->isPasscodeEnabled()) {
        installTetherlockRestriction();
        return;
    }
    operationLog().info("%@: Device is locked -- prompting user to unlock", this);
    // The application in front carries the unlock prompt; with none known, the one to lock to
    // does, which comes to the front in the single-app mode all the same.
    const std::string prompting = device->primaryOpenApplication().value_or(bundleIdentifier());
    LRNOpenAppOperation::openApplicationUnlockingDevice(prompting, {}, [weak = weakAs<LRNAppLockLongRunningOperation>()](ErrorPtr error) {
        if (auto self = weak.lock()) self->unlockPromptDidOpen(std::move(error));
    });
}

void LRNAppLockLongRunningOperation::unlockPromptDidOpen(ErrorPtr error)
{
    if (!isExecuting() || mCancelHandled) return;
    if (error) {
        endOperationWithError(std::move(error));
        return;
    }
    mUnlockWait.start(sharedAs<LRNAppLockLongRunningOperation>(), ObservableProperties::Options::NewAndInitial,
                      &LRNAppLockLongRunningOperation::lockStateDidChange);
}

void LRNAppLockLongRunningOperation::lockStateDidChange()
{
    if (!isExecuting() || !mUnlockWait.didUnlock(this)) return;
    installTetherlockRestriction();
}

void LRNAppLockLongRunningOperation::installTetherlockRestriction()
{
    operationLog().info("%@: Installing Tether Lock restriction", this);
    const std::string& identifier = bundleIdentifier();
    const Value::Dictionary restriction{
        {std::string(PWIntersectionKey),
         Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                            Value::Dictionary{{std::string(PWIntersectionValuesKey), Value::Array{Value(identifier)}}}}}},
        {std::string(PWRestrictedBoolKey),
         Value::Dictionary{{std::string(PWFeatureAppLockMultipleAppsAllowed),
                            Value::Dictionary{{std::string(PWRestrictedBoolValueKey), false},
                                              {std::string(PWRestrictedBoolPreferenceKey), false}}}}}};
    const Value::Array appsAndOptions{Value::Dictionary{{std::string(kPWAppWhitelistIdentifierKey), Value(identifier)}}};

    bool restrictionChanged = false;
    bool effectiveSettingsChanged = false;
    ErrorPtr error;
    const std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection();
    const bool accepted = profiles && profiles->applyRestrictionDictionary(
                                          restriction, appsAndOptions, OVKRestrictionClientAppLockIdentifier,
                                          OVKRestrictionClientAppLockIdentifier, std::nullopt, std::nullopt, &restrictionChanged,
                                          &effectiveSettingsChanged, &error);
    if (!accepted) {
        endOperationWithError(appLockErrorForBundleIdentifier(identifier, error));
        return;
    }
    if (!effectiveSettingsChanged) {
        // Left applied, it would lock the device with no operation to lift it: no stop could.
        removeTetherlockProfileWithCompletion(nullptr);
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRestrictionChangedNothingErrorCode));
        return;
    }
    if (std::shared_ptr<NotifyService> notify = notifyService()) notify->post(PWProfileListChangedNotification);
    // Held from here until a cancel.
}

void LRNAppLockLongRunningOperation::cancel()
{
    if (mCancelHandled.exchange(true)) return;
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNAppLockLongRunningOperation>()] {
        auto self = weak.lock();
        if (!self || !self->isExecuting()) return;
        operationLog().info("%@: Operation canceled", self);
        self->cleanupAndFinishWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    });
    LRNTaskOperation::cancel();
}

void LRNAppLockLongRunningOperation::cleanupAndFinishWithError(ErrorPtr error)
{
    mError = std::move(error);
    mUnlockWait.stop();
    removeTetherlockProfileWithCompletion([this] {
        operationLog().info("%@: Waiting for Steady mode to end", this);
        waitForExitFromTetherlock();
    });
}

void LRNAppLockLongRunningOperation::waitForExitFromTetherlock()
{
    const std::weak_ptr<LRNAppLockLongRunningOperation> weak = weakAs<LRNAppLockLongRunningOperation>();
    mWaitForExitFromTetherlockTimeoutTimer = RunLoop::main().scheduleTimer(kWaitForExitFromTetherlockTimeout, [weak](Timer&) {
        if (auto self = weak.lock()) self->waitForExitFromTetherlockTimeoutDidFire();
    });
    if (std::shared_ptr<NotifyService> notify = notifyService()) {
        mSteadyModeObserver = notify->addObserver(std::string(AccessibilityService::kSteadyModeStatusDidChangeNotifyName),
                                                  NotifyService::Delivery::Coalesced, [weak](const std::string&) {
                                                      // On the notification centre's thread.
                                                      rly_performBlockOnMainRunLoop([weak] {
                                                          if (auto self = weak.lock()) self->checkSteadyModeStatus();
                                                      });
                                                  });
    }
    checkSteadyModeStatus();
}

void LRNAppLockLongRunningOperation::checkSteadyModeStatus()
{
    if (!isExecuting()) return;
    const std::shared_ptr<AccessibilityService> accessibility = AccessibilityService::sharedService();
    if (accessibility && accessibility->isSteadyModeActive()) {
        operationLog().info("%@: Steady mode is active", this);
        return;
    }
    stopWaitingForExitFromTetherlock();
    if (mError)
        endOperationWithError(mError);
    else
        endOperationWithResultObject(Value());
}

void LRNAppLockLongRunningOperation::waitForExitFromTetherlockTimeoutDidFire()
{
    if (!isExecuting()) return;
    stopWaitingForExitFromTetherlock();
    Value::Dictionary userInfo;
    if (mError) userInfo.emplace(std::string(kErrorUnderlyingErrorKey), Value(mError));
    mError = GVFErrorWithCodeAndUserInfo(kSteadyModeDidNotEndErrorCode, std::move(userInfo));
    endOperationWithError(mError);
}

void LRNAppLockLongRunningOperation::stopWaitingForExitFromTetherlock()
{
    if (mWaitForExitFromTetherlockTimeoutTimer) {
        mWaitForExitFromTetherlockTimeoutTimer->invalidate();
        mWaitForExitFromTetherlockTimeoutTimer.reset();
    }
    if (mSteadyModeObserver != NotifyService::kNoObserver) {
        if (std::shared_ptr<NotifyService> notify = notifyService()) notify->removeObserver(mSteadyModeObserver);
        mSteadyModeObserver = NotifyService::kNoObserver;
    }
}

void LRNAppLockLongRunningOperation::operationWillFinish()
{
    // Set only on the main thread, where every ending of a started lock happens.
    stopWaitingForExitFromTetherlock();
    mUnlockWait.stop();
    LRNTaskOperation::operationWillFinish();
}
