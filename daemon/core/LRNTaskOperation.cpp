#include "daemon/core/LRNTaskOperation.h"

#include <utility>

#include "daemon/core/LRNAskOperation.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNExclusiveOperationManager.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

// Product domain: the operation needs a logged-in user and the shared device shows its login screen.
constexpr std::int64_t kLoggedInUserRequiredErrorCode = 106;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

ErrorPtr invalidParameterError(bool taskLayerDomain, std::string keyPath)
{
    if (taskLayerDomain)
        return RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                           {{std::string(kRLYInvalidParameterErrorKey), Value(std::move(keyPath))}});
    return OVKErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                       {{std::string(kOVKInvalidParameterErrorKey), Value(std::move(keyPath))}});
}

}  // namespace

LRNTaskOperation::LRNTaskOperation(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
    : RLYTaskOperation(std::move(request)), mContext(std::move(context)), mDelegate(std::move(delegate))
{
}

void LRNTaskOperation::main()
{
    // The queue may start us on any thread; all of our state and the daemon's live on the main one.
    rly_performBlockOnMainRunLoop([self = sharedAs<LRNTaskOperation>()] { self->run(); });
}

void LRNTaskOperation::run()
{
    // Ended meanwhile (or never started by the task layer): nothing of ours may run any more. A
    // cancelled operation that still executes does run; bodies that care test isCanceled().
    if (!isExecuting()) return;
    if (requireLocalSession() && !(mContext && mContext->isLocalSession())) {
        operationLog().error("%@: Refused: only a local client may send %{public}@", this, request() ? request()->className() : "");
        endOperationWithError(request() ? localSessionRequiredError(*request()) : RLYErrorWithCodeAndUserInfo(kRLYRequestNotServedErrorCode));
        return;
    }
    if (requireLoggedInUser() && LRNDevice::currentDevice()->loginState() != LRNDevice::kLoginStateUserLoggedIn) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kLoggedInUserRequiredErrorCode));
        return;
    }
    runWithRequest(request());
}

void LRNTaskOperation::runWithRequest(const std::shared_ptr<Object>&) {}

void LRNTaskOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>&) {}

void LRNTaskOperation::cancel()
{
    RLYTaskOperation::cancel();
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNTaskOperation>()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->mAskOperation) self->mAskOperation->cancel();
        if (self->isExecuting()) self->cancelIfNeeded();
    });
}

void LRNTaskOperation::askUserPermissionForFeature(std::shared_ptr<LRNFeature> feature, std::shared_ptr<const LRNAskAlertText> alertText)
{
    beginAsking(LRNAskOperation::make(request(), mContext, std::weak_ptr<LRNTaskOperationDelegate>(sharedAs<LRNTaskOperation>()),
                                      std::move(feature), std::move(alertText)));
}

void LRNTaskOperation::beginAsking(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (!askOperation) return;
    mAskOperation = askOperation;
    askOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation&, const Value&) { static_cast<LRNTaskOperation&>(target).askOperationHasFinished(); },
        Operation::kEventDidFinish);
    enqueueOperation(askOperation);
}

const LRNTaskOperationContext::EnrollmentRecordPtr& LRNTaskOperation::enrollmentRecordOrEndNotEnrolled()
{
    const LRNTaskOperationContext::EnrollmentRecordPtr& record = mContext->enrollmentRecord();
    if (!record) endOperationWithError(OVKErrorWithCodeAndUserInfo(kNotEnrolledErrorCode));
    return record;
}

bool LRNTaskOperation::askOperationAllowsRequest(const LRNTaskOperation& askOperation)
{
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return false;
    }
    if (ErrorPtr error = askOperation.error()) {
        endOperationWithError(std::move(error));
        return false;
    }
    return true;
}

void LRNTaskOperation::askOperationHasFinished()
{
    std::shared_ptr<LRNTaskOperation> askOperation = std::exchange(mAskOperation, nullptr);
    if (askOperation) askOperationDidFinish(askOperation);
}

void LRNTaskOperation::becomeExclusive()
{
    operationLog().info("%@: Request to become exclusive", this);
    {
        // Ended already: a wait asked for now would never be withdrawn.
        std::lock_guard lock(mExclusivityMutex);
        if (mExclusivityWaitEnded) return;
    }
    const std::shared_ptr<LRNExclusiveOperationManager> manager = LRNExclusiveOperationManager::sharedManager();
    std::weak_ptr<LRNTaskOperation> weak = sharedAs<LRNTaskOperation>();
    std::shared_ptr<Operation> token = manager->makeOperationExclusive(sharedAs<LRNTaskOperation>(), [weak] {
        // On the manager's queue: nothing here but the log and the hop.
        operationLog().info("%@: Did become exclusive", weak.lock());
        rly_performBlockOnMainRunLoop([weak] {
            // The token may have run just before the operation ended.
            auto self = weak.lock();
            if (self && self->isExecuting()) self->operationDidBecomeExclusive();
        });
    });
    token->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& finished, const Value&) {
            static_cast<LRNTaskOperation&>(target).exclusivityWaitDidEnd(finished);
        },
        Operation::kEventDidFinish);
    bool ended = false;
    {
        std::lock_guard lock(mExclusivityMutex);
        ended = mExclusivityWaitEnded;
        if (!ended) mExclusivityWaitToken = token;
    }
    // Ended on another thread while the manager was asked.
    if (ended) manager->stopWaitingForOperationToBeExclusive(token);
}

void LRNTaskOperation::exclusivityWaitDidEnd(Operation& token)
{
    // A token that ran has told us already, through its completion.
    if (!token.isCancelled()) return;
    {
        // Not the wait of ours that is pending: withdrawn by our own end, or replaced.
        std::lock_guard lock(mExclusivityMutex);
        if (mExclusivityWaitToken.get() != &token) return;
        mExclusivityWaitToken.reset();
    }
    // A newcomer took our turn before it came. Left executing, an operation whose cancel does not
    // end it would hold every later exclusive request back for ever, since each newcomer waits for
    // the operation recorded before it.
    if (!isExecuting()) return;
    operationLog().info("%@: Superseded before becoming exclusive", this);
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}

void LRNTaskOperation::operationWillFinish()
{
    std::shared_ptr<Operation> token;
    {
        std::lock_guard lock(mExclusivityMutex);
        mExclusivityWaitEnded = true;
        token = std::exchange(mExclusivityWaitToken, nullptr);
    }
    if (token) LRNExclusiveOperationManager::sharedManager()->stopWaitingForOperationToBeExclusive(token);
    RLYTaskOperation::operationWillFinish();
}

void LRNTaskOperation::enqueueOperation(const std::shared_ptr<RLYOperation>& operation)
{
    if (!operation) return;
    if (auto child = std::dynamic_pointer_cast<RLYTaskOperation>(operation))
        child->setNotificationDelegate(std::weak_ptr<RLYTaskOperationNotificationDelegate>(sharedAs<LRNTaskOperation>()));
    if (auto parent = delegate()) {
        parent->needsToEnqueueOperation(*this, operation);
        return;
    }
    operationLog().error("%@: No delegate left to run %{public}@; cancelling it", this, operation->className());
    operation->cancel();
    operation->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}

void LRNTaskOperation::needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>& operation)
{
    enqueueOperation(operation);
}

void LRNTaskOperation::didPostNotificationWithName(RLYTaskOperation&, const std::string& name, const Value::Dictionary& userInfo)
{
    postNotificationWithName(name, userInfo);
}

std::optional<std::string> LRNTaskOperation::instructorName() const
{
    if (!mContext || !mContext->instructor()) return std::nullopt;
    return mContext->instructor()->displayName;
}

ErrorPtr LRNTaskOperation::localSessionRequiredError(const Object& request)
{
    return RLYErrorWithCodeAndUserInfo(kRLYRequestNotServedErrorCode,
                                       {{std::string(kRLYErrorRequestNameKey), Value(std::string(request.className()))}});
}

ErrorPtr LRNTaskOperation::invalidRequestClassError(RequestFamily family)
{
    const bool taskLayer = family == RequestFamily::DeviceManagement || family == RequestFamily::JoinControlGroup;
    return invalidParameterError(taskLayer, "request");
}

bool LRNTaskOperation::invalidRequestField(RequestFamily family, std::string_view fieldPath, ErrorPtr* error)
{
    if (error) *error = invalidParameterError(family != RequestFamily::Product, "request." + std::string(fieldPath));
    return false;
}
