#include "daemon/device/LRNOpenAppOperation.h"

#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNAppLockSuspension.h"
#include "daemon/device/LRNOpenApplicationMonitor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/ApplicationLaunchService.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/PWConstants.h"

namespace {

const LRNRequestDispatchRegistration<LRNOpenAppOperation, GVFOpenAppRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

ErrorPtr applicationError(std::int64_t code, std::string_view bundleIdentifier)
{
    return GVFErrorWithCodeAndUserInfo(code, {{std::string(GVFBundleIdentifierErrorKey), Value(bundleIdentifier)}});
}

ErrorPtr cancelledError()
{
    return RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode);
}

}  // namespace

std::shared_ptr<LRNOpenAppOperation> LRNOpenAppOperation::make(std::shared_ptr<Object> request,
                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNOpenAppOperation>(new LRNOpenAppOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNOpenAppOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFOpenAppRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    if (!std::static_pointer_cast<const GVFOpenAppRequest>(request)->bundleIdentifier)
        return invalidRequestField(RequestFamily::DeviceManagement, "bundleIdentifier", error);
    return true;
}

void LRNOpenAppOperation::temporarilySuspendClientRestrictionsAndPerformBlock(const std::function<void()>& block)
{
    LRNAppLockSuspension::performBlock(block);
}

bool LRNOpenAppOperation::isBundleIdentifierInstalled(std::string_view bundleIdentifier, ErrorPtr* error)
{
    const std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    const std::shared_ptr<const ApplicationRegistryRecord> record = registry ? registry->recordForBundleIdentifier(bundleIdentifier) : nullptr;
    if (!record || !record->isInstalled() || record->isRemovedSystemApplication()) {
        setError(error, applicationError(kApplicationNotInstalledErrorCode, bundleIdentifier));
        return false;
    }
    // A restriction that only the app lock set does not count: that lock ends when this request
    // takes the device over.
    bool restricted = false;
    temporarilySuspendClientRestrictionsAndPerformBlock([&] { restricted = record->isRestricted(); });
    if (restricted) {
        setError(error, applicationError(kApplicationRestrictedErrorCode, bundleIdentifier));
        return false;
    }
    return true;
}

bool LRNOpenAppOperation::isBundleIdentifierOpen(std::string_view bundleIdentifier)
{
    const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    return device->primaryOpenApplication() == bundleIdentifier || device->secondaryOpenApplication() == bundleIdentifier;
}

const std::set<std::string, std::less<>>& LRNOpenAppOperation::lockScreenEmbeddedAppBundleIdentifiers()
{
    static const std::set<std::string, std::less<>> identifiers{"com.quillon.tickwell", "com.quillon.camera"};
    return identifiers;
}

const GVFOpenAppRequest& LRNOpenAppOperation::openAppRequest() const
{
    // Validation let only this class through.
    return static_cast<const GVFOpenAppRequest&>(*request());
}

void LRNOpenAppOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    const auto& record = enrollmentRecordOrEndNotEnrolled();
    if (!record) return;
    askUserPermissionForFeature(std::make_shared<LRNPWFeature>(std::string(PWFeatureOrvellaOpenAppAllowed), record),
                                LRNAskAlertText::openAppTextWithInstructorName(instructorName()));
}

void LRNOpenAppOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (askOperationAllowsRequest(*askOperation)) performRequest();
}

void LRNOpenAppOperation::performRequest()
{
    if (!isExecuting()) return;
    ErrorPtr error;
    if (!isBundleIdentifierInstalled(*openAppRequest().bundleIdentifier, &error)) {
        endOperationWithError(error);
        return;
    }
    becomeExclusive();
}

void LRNOpenAppOperation::operationDidBecomeExclusive()
{
    if (isCanceled()) {
        finish(cancelledError());
        return;
    }
    const GVFOpenAppRequest& request = openAppRequest();
    std::string target = *request.bundleIdentifier;
    std::optional<std::string> activityType = request.activityType;
    std::optional<Value::Data> activityData = request.activityData;
    if (LRNDevice::currentDevice()->lockState() != LRNDevice::kLockStateUnlocked &&
        lockScreenEmbeddedAppBundleIdentifiers().contains(target)) {
        operationLog().info("%@: Opening directly to homarch to bypass lock screen embedded app %{public}@", this, target);
        target = LRNOpenApplicationMonitor::kHomarchBundleIdentifier;
        activityType.reset();
        activityData.reset();
    }
    openAppWithBundleIdentifier(target, activityType, activityData, [weak = weakAs<LRNOpenAppOperation>()](ErrorPtr error) {
        auto self = weak.lock();
        if (!self || !self->isExecuting()) return;
        if (error)
            self->finish(std::move(error));
        else
            self->startObservingLockState();
    });
}

void LRNOpenAppOperation::openAppWithBundleIdentifier(const std::string& bundleIdentifier, const std::optional<std::string>& activityType,
                                                      const std::optional<Value::Data>& activityData,
                                                      std::function<void(ErrorPtr)> completion)
{
    Value::Array actions;
    if (activityType && activityData) {
        actions.emplace_back(std::make_shared<ActivityContinuationAction>(
            ActivityContinuationAction::Settings{{ActivityContinuationAction::kActivityTypeSetting, Value(*activityType)},
                                                 {ActivityContinuationAction::kActivityDataSetting, Value(*activityData)}}));
    }
    operationLog().info("%@: Opening %{public}@", this, bundleIdentifier);
    openApplicationUnlockingDevice(bundleIdentifier, std::move(actions), std::move(completion));
}

void LRNOpenAppOperation::openApplicationUnlockingDevice(const std::string& bundleIdentifier, Value::Array actions,
                                                         std::function<void(ErrorPtr)> completion)
{
    Value::Dictionary options{{std::string(ApplicationLaunchService::kOpenApplicationOptionUnlockDevice), true},
                              {std::string(ApplicationLaunchService::kOpenApplicationOptionPromptForUnlock), true}};
    if (!actions.empty()) options.emplace(std::string(ApplicationLaunchService::kOpenApplicationOptionActions), std::move(actions));
    const std::shared_ptr<ApplicationLaunchService> service = ApplicationLaunchService::sharedService();
    if (!service) {
        rly_performBlockOnMainRunLoop([completion = std::move(completion)] {
            completion(Error::make(std::string(ApplicationLaunchService::kOpenApplicationErrorDomain), 0,
                                   {{std::string(kErrorLocalizedDescriptionKey), Value("The application launch service is missing.")}}));
        });
        return;
    }
    // The answer comes on the service's thread.
    service->openApplication(bundleIdentifier, std::move(options), [completion = std::move(completion)](ErrorPtr error) {
        rly_performBlockOnMainRunLoop([completion, error = std::move(error)]() mutable {
            // The student still has to unlock: the caller's wait for the unlock covers that.
            if (error && error->is(ApplicationLaunchService::kOpenApplicationErrorDomain,
                                   ApplicationLaunchService::kOpenApplicationErrorWaitingForUnlock))
                error = nullptr;
            completion(std::move(error));
        });
    });
}

void LRNOpenAppOperation::startObservingLockState()
{
    operationLog().info("%@: Waiting for device to unlock", this);
    // The initial value comes at once, so an unlocked device passes straight on.
    mUnlockWait.start(sharedAs<LRNOpenAppOperation>(), ObservableProperties::Options::NewAndInitial, &LRNOpenAppOperation::lockStateDidChange);
}

void LRNOpenAppOperation::lockStateDidChange()
{
    // A change posted before the wait stopped must not open the application a third time.
    if (!isExecuting() || !mUnlockWait.didUnlock(this)) return;
    const GVFOpenAppRequest& request = openAppRequest();
    openAppWithBundleIdentifier(*request.bundleIdentifier, request.activityType, request.activityData,
                                [weak = weakAs<LRNOpenAppOperation>()](ErrorPtr error) {
                                    auto self = weak.lock();
                                    if (!self || !self->isExecuting()) return;
                                    if (error)
                                        self->finish(std::move(error));
                                    else
                                        self->waitForApplicationWithIdentifierToBecomeActive(*self->openAppRequest().bundleIdentifier);
                                });
}

void LRNOpenAppOperation::waitForApplicationWithIdentifierToBecomeActive(const std::string& bundleIdentifier)
{
    if (!mApplicationChangeWait.isActiveOrStartWaiting(sharedAs<LRNOpenAppOperation>(), bundleIdentifier, &LRNOpenAppOperation::frontMostAppDidChange))
        return;
    operationLog().info("%@: %{public}@ is already active", this, bundleIdentifier);
    finish(nullptr);
}

void LRNOpenAppOperation::frontMostAppDidChange()
{
    if (!isExecuting()) return;
    switch (mApplicationChangeWait.primaryApplicationDidChange(this)) {
    case LRNApplicationActivationWait::Change::NotWaiting:
        return;
    case LRNApplicationActivationWait::Change::BecameActive:
        finish(nullptr);
        return;
    case LRNApplicationActivationWait::Change::OtherApplication:
        // Only the primary application counts here: the first other one in front ends the wait.
        operationLog().info("%@: unexpected active app: %{public}@", this, LRNDevice::currentDevice()->primaryOpenApplication());
        finish(applicationError(kApplicationRestrictedErrorCode, *openAppRequest().bundleIdentifier));
        return;
    }
}

void LRNOpenAppOperation::cancelIfNeeded()
{
    // While asking, the prompt's end decides (askOperationDidFinish).
    if (isAsking()) return;
    finish(cancelledError());
}

void LRNOpenAppOperation::finish(ErrorPtr error)
{
    mApplicationChangeWait.stop();
    mUnlockWait.stop();
    if (error)
        endOperationWithError(std::move(error));
    else
        endOperationWithResultObject(Value());
}
