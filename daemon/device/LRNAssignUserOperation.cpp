#include "daemon/device/LRNAssignUserOperation.h"

#include <string>
#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFUserRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/HomarchService.h"
#include "platform/services/NotifyService.h"
#include "platform/services/PWConstants.h"
#include "platform/services/UserManager.h"

namespace {

const LRNRequestDispatchRegistration<LRNAssignUserOperation, GVFAssignUserRequest> registration({"GVFControlGroupIdentifier"});

constexpr std::string_view kAssignPerform = "assignUserWithRetriesLeft";
constexpr std::int64_t kUserWithoutNamesErrorCode = 104;
constexpr std::int64_t kUserNotRecordedErrorCode = 105;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

bool isAuxiliaryUser(const Value::Dictionary& user)
{
    auto entry = user.find(LRNAssignUserOperation::kAuxiliaryUserKey);
    if (entry == user.end()) return false;
    if (auto flag = entry->second.boolean()) return *flag;
    if (auto number = entry->second.integer()) return *number != 0;
    return false;
}

Value::Dictionary auxiliaryUserRecord(const GVFAssignUserRequest& request)
{
    Value::Dictionary record{
        {std::string(kPWEDUUserIdentifierKey), Value(*request.userIdentifier)},
        {std::string(kPWEDUUserNameKey), Value(*request.displayName)},
        {std::string(kPWEDUUserQuillonIDKey), Value(*request.quillonID)},
        {std::string(LRNAssignUserOperation::kAuxiliaryUserKey), Value(true)},
    };
    const auto addWhenGiven = [&record](std::string_view key, const std::optional<std::string>& value) {
        if (value) record.emplace(std::string(key), Value(*value));
    };
    addWhenGiven(kPWEDUUserGivenNameKey, request.givenName);
    addWhenGiven(kPWEDUUserFamilyNameKey, request.familyName);
    addWhenGiven(kPWEDUUserImageURLKey, request.imageURL);
    addWhenGiven(kPWEDUUserFullScreenImageURLKey, request.fullScreenImageURL);
    if (request.passcodeType) record.emplace(std::string(kPWEDUUserPasscodeType), *request.passcodeType);
    return record;
}

}  // namespace

std::shared_ptr<LRNAssignUserOperation> LRNAssignUserOperation::make(std::shared_ptr<Object> request,
                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNAssignUserOperation>(new LRNAssignUserOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNAssignUserOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFAssignUserRequest>(request, RequestFamily::DeviceManagement, error);
}

const GVFAssignUserRequest& LRNAssignUserOperation::assignRequest() const
{
    return static_cast<const GVFAssignUserRequest&>(*request());
}

void LRNAssignUserOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    becomeExclusive();
}

void LRNAssignUserOperation::operationDidBecomeExclusive()
{
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    const GVFAssignUserRequest& request = assignRequest();
    const std::shared_ptr<LRNConfigurationManager> manager = LRNConfigurationManager::sharedManager();
    int retriesLeft = 0;
    mGroupID = request.groupID;
    if (mGroupID && !manager->groupNameWithBeaconID(*mGroupID)) mGroupID.reset();
    if (!request.userIdentifier) {
        assignUserWithRetriesLeft(retriesLeft);
        return;
    }

    std::optional<Value::Dictionary> known = manager->userDictionaryWithIdentifier(*request.userIdentifier);
    if (!known || isAuxiliaryUser(*known)) {
        if (!request.displayName || !request.quillonID) {
            endOperationWithError(OVKErrorWithCodeAndUserInfo(
                kUserWithoutNamesErrorCode, {{std::string(kOVKInvalidIdentifierErrorKey), Value(*request.userIdentifier)}}));
            return;
        }
        retriesLeft = kRecordedUserRetries;
        if (!manager->upsertUserDictionary(auxiliaryUserRecord(request))) {
            endOperationWithError(OVKErrorWithCodeAndUserInfo(kUserNotRecordedErrorCode));
            return;
        }
        if (std::shared_ptr<NotifyService> notify = NotifyService::sharedService()) notify->post(kConfigurationDidChangeNotifyName);
    }
    if (!request.enrolledGroupIdentifiers.empty())
        manager->addEnrolledControlGroupIdentifiers(request.enrolledGroupIdentifiers, *request.userIdentifier);
    assignUserWithRetriesLeft(retriesLeft);
}

void LRNAssignUserOperation::assignUserWithRetriesLeft(int retriesLeft)
{
    // A retry that was due before a cancel, or an attempt after the end, does nothing.
    if (isCancelled() || !isExecuting()) return;
    const GVFAssignUserRequest& request = assignRequest();
    operationLog().info("%@: Assigning user %{public}@ with retries left %{public}@", this,
                        request.userIdentifier ? LogArgument(*request.userIdentifier) : LogArgument(nullptr),
                        static_cast<std::int64_t>(retriesLeft));
    std::shared_ptr<UserManager> users = UserManager::sharedManager();
    if (!users) {
        // Only without a tablet, which the program refuses to start on.
        loginDidCompleteWithError(Error::make("UserManager", 1));
        return;
    }
    users->chooseUser(request.userIdentifier, mGroupID, request.password,
                      [weak = weakAs<LRNAssignUserOperation>(), retriesLeft](ErrorPtr error) {
                          rly_performBlockOnMainRunLoop([weak, retriesLeft, error = std::move(error)] {
                              if (auto self = weak.lock()) self->loginDidAnswer(retriesLeft, error);
                          });
                      });
}

void LRNAssignUserOperation::loginDidAnswer(int retriesLeft, const ErrorPtr& error)
{
    if (!isCancelled() && retriesLeft > 0 && error) {
        operationLog().error("%@: Failed to assign user, trying again in %f seconds", this, kRetryDelay);
        RunLoop::main().performAfterDelay(sharedAs<LRNAssignUserOperation>(), std::string(kAssignPerform),
                                          Value(static_cast<std::int64_t>(retriesLeft - 1)), kRetryDelay,
                                          [](const std::shared_ptr<Object>& target, const Value& argument) {
                                              std::static_pointer_cast<LRNAssignUserOperation>(target)->assignUserWithRetriesLeft(
                                                  static_cast<int>(argument.integer().value_or(0)));
                                          });
        return;
    }
    loginDidCompleteWithError(error);
}

void LRNAssignUserOperation::loginDidCompleteWithError(const ErrorPtr& error)
{
    if (!isExecuting()) return;
    // The retry's delayed call goes with the operation.
    RunLoop::main().cancelPerforms(this, kAssignPerform);
    // Back to the login user: nobody is the active student any more, however it ended.
    if (!assignRequest().userIdentifier) LRNConfigurationManager::sharedManager()->setActiveUserIdentifier(std::nullopt);
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    } else if (error) {
        endOperationWithError(error);
    } else {
        if (std::shared_ptr<HomarchService> homeScreen = HomarchService::sharedService()) homeScreen->wakeScreen();
        endOperationWithResultObject(Value());
    }
}

void LRNAssignUserOperation::cancelIfNeeded()
{
    loginDidCompleteWithError(nullptr);
}
