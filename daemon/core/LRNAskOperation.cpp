#include "daemon/core/LRNAskOperation.h"

#include <utility>

#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNShowUserNotificationOperation.h"
#include "daemon/core/LRNUserNotificationResultObject.h"
#include "daemon/device/LRNManagementUnlockOperation.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/AlertService.h"

namespace {

// Product domain.
constexpr std::int64_t kPromptFailedErrorCode = 109;
constexpr std::int64_t kNotAllowedErrorCode = 110;

// Prompts stay until the student answers.
constexpr double kNoTimeout = 0.0;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

ErrorPtr notAllowedError()
{
    return OVKErrorWithCodeAndUserInfo(kNotAllowedErrorCode);
}

Value::Dictionary promptOptions(Value::Dictionary texts)
{
    // Above everything, and kept across a lock and an unlock of the screen: the request waits.
    texts.insert_or_assign(std::string(AlertService::kTopMostKey), true);
    texts.insert_or_assign(std::string(AlertService::kDismissOnLockKey), false);
    texts.insert_or_assign(std::string(AlertService::kDontDismissOnUnlockKey), true);
    return texts;
}

}  // namespace

std::shared_ptr<LRNAskOperation> LRNAskOperation::make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                       std::weak_ptr<LRNTaskOperationDelegate> delegate, std::shared_ptr<LRNFeature> feature,
                                                       std::shared_ptr<const LRNAskAlertText> alertText)
{
    return std::shared_ptr<LRNAskOperation>(
        new LRNAskOperation(std::move(request), std::move(context), std::move(delegate), std::move(feature), std::move(alertText)));
}

LRNAskOperation::LRNAskOperation(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                 std::weak_ptr<LRNTaskOperationDelegate> delegate, std::shared_ptr<LRNFeature> feature,
                                 std::shared_ptr<const LRNAskAlertText> alertText)
    : LRNTaskOperation(std::move(request), std::move(context), std::move(delegate)),
      mFeature(std::move(feature)),
      mAlertText(std::move(alertText))
{
}

std::shared_ptr<RLYSerialOperationQueue> LRNAskOperation::notificationOperationQueue()
{
    // Never destroyed: a prompt may still be on screen when the process exits.
    static auto* queue = [] {
        auto made = RLYSerialOperationQueue::make("LRNAskOperation.notificationOperationQueue");
        made->setMaxConcurrentOperationCount(OperationQueue::kNoLimit);
        return new std::shared_ptr<RLYSerialOperationQueue>(std::move(made));
    }();
    return *queue;
}

void LRNAskOperation::main()
{
    rly_performBlockOnMainRunLoop([self = sharedAs<LRNAskOperation>()] {
        if (!self->isExecuting()) return;
        if (self->isCanceled()) {
            self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
            return;
        }
        self->askIfNeeded();
    });
}

void LRNAskOperation::cancel()
{
    LRNTaskOperation::cancel();
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNAskOperation>()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->mUnlockOperation) self->mUnlockOperation->cancel();
        if (self->mAskOperation) self->mAskOperation->cancel();
    });
}

void LRNAskOperation::operationWillFinish()
{
    if (std::exchange(mIsPrompting, false))
        postNotificationWithName(std::string(OVKOperationDidEndPromptingForRequestPermissionNotificationName), {});
    LRNTaskOperation::operationWillFinish();
}

void LRNAskOperation::askIfNeeded()
{
    std::uint64_t permission = 0;
    if (mFeature) {
        ErrorPtr featureError;
        permission = mFeature->permissionWithError(&featureError);
        if (!(permission & OVKFeaturePermissionAllowed)) {
            endOperationWithError(featureError ? featureError : notAllowedError());
            return;
        }
    }

    const std::string sessionToken = context()->sessionToken().value_or(std::string());
    mFeatureToken = mFeature ? std::optional<std::string>(sessionToken + "-" + mFeature->PWFeature()) : std::nullopt;

    bool sessionOK = true;
    bool featureOK = true;
    if (const std::shared_ptr<LRNTokenAuthenticationProtocol>& authenticator = context()->tokenAuthenticator()) {
        sessionOK = authenticator->isTokenAuthenticated(sessionToken);
        if (mFeatureToken) featureOK = authenticator->isTokenAuthenticated(*mFeatureToken);
    } else {
        Log::general().error("No feature authenticator defined. Assuming everying is authenticated");
    }
    const bool featureFine = !(permission & OVKFeaturePermissionAsk) || featureOK;

    if (!(sessionOK && featureFine) && LRNDevice::currentDevice()->lockState() == LRNDevice::kLockStateLockedByInstructor) {
        // The student could not see a prompt behind the teacher's lock.
        mUnlockOperation = LRNManagementUnlockOperation::make(std::make_shared<GVFManagementUnlockRequest>(), context(),
                                                              std::weak_ptr<LRNTaskOperationDelegate>(sharedAs<LRNAskOperation>()));
        mUnlockOperation->addTarget(
            sharedAs<Object>(),
            [](Object& target, Operation& unlock, const Value&) { static_cast<LRNAskOperation&>(target).unlockOperationDidFinish(unlock); },
            Operation::kEventDidFinish);
        enqueueOperation(mUnlockOperation);
        return;
    }

    if (sessionOK && featureFine) {
        operationLog().info("%@: Feature is allowed: %{public}@", this, mFeature);
        endOperationWithResultObject(Value(true));
    } else if (sessionOK) {
        operationLog().info("%@: Feature is not authenticated prompting user to allow feature: %{public}@", this, mFeature);
        askForFeature();
    } else {
        // The session token stays out of the log: it is what lets a session past this gate.
        operationLog().info("%@: Session is not authenticated prompting user to join the class", this);
        askForSession();
    }
}

void LRNAskOperation::unlockOperationDidFinish(const Operation& unlockOperation)
{
    mUnlockOperation = nullptr;
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    } else if (ErrorPtr error = unlockOperation.error()) {
        failWithUnderlyingError(error);
    } else {
        askIfNeeded();
    }
}

void LRNAskOperation::askForSession()
{
    const auto& record = context()->enrollmentRecord();
    const std::optional<std::string> groupName = record ? record->groupName() : std::nullopt;
    // A class without a record has no name to show; the question still has to make sense.
    std::string header = groupName && !groupName->empty() ? OVKFormat(OVKLocalizedString("Join %@?"), {*groupName})
                                                          : OVKLocalizedString("Join the class?");
    showPrompt(promptOptions({
                   {std::string(AlertService::kHeaderKey), std::move(header)},
                   {std::string(AlertService::kDefaultButtonTitleKey), OVKLocalizedString("Join")},
                   {std::string(AlertService::kAlternateButtonTitleKey), OVKLocalizedString("Not Now")},
               }),
               &LRNAskOperation::askOperationForSessionDidFinish);
}

void LRNAskOperation::askForFeature()
{
    Value::Dictionary texts{
        {std::string(AlertService::kDefaultButtonTitleKey), OVKLocalizedString("Deny")},
        {std::string(AlertService::kAlternateButtonTitleKey), OVKLocalizedString("Allow")},
        {std::string(AlertService::kOtherButtonTitleKey), OVKLocalizedString("Always Allow")},
    };
    if (mAlertText) {
        texts.emplace(std::string(AlertService::kHeaderKey), mAlertText->title());
        texts.emplace(std::string(AlertService::kMessageKey), mAlertText->message());
    }
    showPrompt(promptOptions(std::move(texts)), &LRNAskOperation::askOperationForFeatureDidFinish);
}

void LRNAskOperation::showPrompt(Value::Dictionary options, Finish finish)
{
    mAskOperation = std::make_shared<LRNShowUserNotificationOperation>(std::move(options), kNoTimeout, AlertService::kPlainAlertLevel);
    mAskOperation->addTarget(
        sharedAs<Object>(), [](Object& target, Operation&, const Value&) { static_cast<LRNAskOperation&>(target).askOperationDidStart(); },
        Operation::kEventDidStart);
    mAskOperation->addTarget(
        sharedAs<Object>(),
        [finish](Object& target, Operation& prompt, const Value&) {
            auto& self = static_cast<LRNAskOperation&>(target);
            self.mAskOperation = nullptr;
            (self.*finish)(static_cast<const LRNShowUserNotificationOperation&>(prompt));
        },
        Operation::kEventDidFinish);
    notificationOperationQueue()->addOperation(mAskOperation);
}

void LRNAskOperation::askOperationDidStart()
{
    if (std::exchange(mIsPrompting, true)) return;
    postNotificationWithName(std::string(OVKOperationDidBeginPromptingForRequestPermissionNotificationName), {});
}

std::optional<std::uint64_t> LRNAskOperation::selectedResponse(const LRNShowUserNotificationOperation& askOperation)
{
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return std::nullopt;
    }
    ErrorPtr error = askOperation.error();
    auto result = askOperation.resultObject().objectAs<LRNUserNotificationResultObject>();
    if (error || !result) {
        operationLog().error("%@: User notification operation failed. Error: %{public}@", this, error);
        failWithUnderlyingError(error);
        return std::nullopt;
    }
    return result->selectedResponse();
}

void LRNAskOperation::askOperationForSessionDidFinish(const LRNShowUserNotificationOperation& askOperation)
{
    const std::optional<std::uint64_t> response = selectedResponse(askOperation);
    if (!response) return;
    switch (*response) {
    case AlertService::kResponseDefault:
        operationLog().info("%@: User responded with Join", this);
        OVKUsageStatistics::logDidAcceptJoinCourse();
        if (const auto& authenticator = context()->tokenAuthenticator())
            authenticator->authenticateToken(context()->sessionToken().value_or(std::string()));
        askIfNeeded();
        return;
    case AlertService::kResponseAlternate:
        operationLog().info("%@: User responded with Ignore", this);
        OVKUsageStatistics::logDidDenyJoinCourse();
        endOperationWithError(notAllowedError());
        return;
    case AlertService::kResponseCancelled:
        operationLog().info("%@: User canceled notification", this);
        endOperationWithError(notAllowedError());
        return;
    default:
        // This prompt has no third button.
        operationLog().error("%@: Invalid user notification response: %{public}@", this, *response);
        failWithUnderlyingError(nullptr);
        return;
    }
}

void LRNAskOperation::askOperationForFeatureDidFinish(const LRNShowUserNotificationOperation& askOperation)
{
    const std::optional<std::uint64_t> response = selectedResponse(askOperation);
    if (!response) return;
    const std::shared_ptr<LRNTokenAuthenticationProtocol>& authenticator = context()->tokenAuthenticator();
    switch (*response) {
    case AlertService::kResponseDefault:
        operationLog().info("%@: User responded with deny", this);
        OVKUsageStatistics::logDidDenyAction();
        endOperationWithError(notAllowedError());
        return;
    case AlertService::kResponseAlternate:
        operationLog().info("%@: User responded with allow", this);
        OVKUsageStatistics::logDidAllowAction();
        if (authenticator && mFeatureToken) authenticator->authenticateToken(*mFeatureToken);
        askIfNeeded();
        return;
    case AlertService::kResponseOther:
        operationLog().info("%@: User responded with always allow", this);
        OVKUsageStatistics::logDidAllowAction();
        // Allowed from now on without asking; where it is stored is the feature's business.
        if (mFeature) mFeature->setPermission(OVKFeaturePermissionAllowed);
        if (authenticator && mFeatureToken) authenticator->authenticateToken(*mFeatureToken);
        // The daemon tells every session.
        NotificationCenter::defaultCenter()->post(std::string(OVKStudentPermissionsDidChangeNotificationName));
        askIfNeeded();
        return;
    default:
        operationLog().info("%@: User canceled notification", this);
        endOperationWithError(notAllowedError());
        return;
    }
}

void LRNAskOperation::failWithUnderlyingError(const ErrorPtr& error)
{
    if (!error) {
        operationLog().error("%@: Failing with no underlying error", this);
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kPromptFailedErrorCode));
        return;
    }
    endOperationWithError(OVKErrorWithCodeAndUserInfo(kPromptFailedErrorCode, {{std::string(kErrorUnderlyingErrorKey), Value(error)}}));
}
