#include "daemon/core/LRNPerformRequestOperation.h"

#include <utility>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

const Log& dispatchLog()
{
    static const Log& log = Log::general();
    return log;
}

ErrorPtr requestNotServedError(const std::shared_ptr<Object>& request)
{
    return RLYErrorWithCodeAndUserInfo(kRLYRequestNotServedErrorCode,
                                       {{std::string(kRLYErrorRequestNameKey), Value(request ? request->className() : "")}});
}

}  // namespace

std::shared_ptr<LRNPerformRequestOperation> LRNPerformRequestOperation::make(std::shared_ptr<Object> request,
                                                                             std::shared_ptr<RLYTaskSession> session,
                                                                             std::shared_ptr<const LRNTaskOperationContext> context)
{
    return std::shared_ptr<LRNPerformRequestOperation>(
        new LRNPerformRequestOperation(std::move(request), std::move(session), std::move(context)));
}

LRNPerformRequestOperation::LRNPerformRequestOperation(std::shared_ptr<Object> request, std::shared_ptr<RLYTaskSession> session,
                                                       std::shared_ptr<const LRNTaskOperationContext> context)
    : RLYTaskOperation(std::move(request)), mSession(std::move(session)), mContext(std::move(context))
{
}

const LRNRequestDispatchTable::Entry* LRNPerformRequestOperation::validationClassForRequest(const std::shared_ptr<Object>& request)
{
    if (!request) return nullptr;
    return LRNRequestDispatchTable::shared().entryForRequestClassName(request->className());
}

bool LRNPerformRequestOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!RLYTaskOperation::validateRequest(request, error)) return false;
    const LRNRequestDispatchTable::Entry* entry = validationClassForRequest(request);
    if (!entry) {
        setError(error, requestNotServedError(request));
        return false;
    }
    return entry->validate(request, error);
}

void LRNPerformRequestOperation::main()
{
    rly_performBlockOnMainRunLoop([self = sharedAs<LRNPerformRequestOperation>()] { self->performRequest(); });
}

void LRNPerformRequestOperation::performRequest()
{
    if (!isExecuting()) return;
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    ErrorPtr error;
    mOperation = enqueueOperationWithError(&error);
    if (!mOperation) {
        endOperationWithError(error);
        return;
    }
    dispatchLog().info("TASK SESSION %{public}@ ENQUEUED OPERATION %{public}@", mSession, mOperation);
}

std::shared_ptr<RLYTaskOperation> LRNPerformRequestOperation::enqueueOperationWithError(ErrorPtr* error)
{
    const LRNRequestDispatchTable::Entry* entry = validationClassForRequest(request());
    std::shared_ptr<LRNTaskOperation> operation =
        entry ? entry->make(request(), mContext, std::weak_ptr<LRNTaskOperationDelegate>(sharedAs<LRNPerformRequestOperation>())) : nullptr;
    if (!operation) {
        setError(error, requestNotServedError(request()));
        return nullptr;
    }
    operation->setNotificationDelegate(std::weak_ptr<RLYTaskOperationNotificationDelegate>(sharedAs<LRNPerformRequestOperation>()));
    // Registered before the session has it: an operation it cannot run ends inside the call.
    const auto self = sharedAs<Object>();
    operation->addTarget(
        self,
        [](Object& target, Operation& served, const Value&) {
            static_cast<LRNPerformRequestOperation&>(target).taskOperationDidProgress(served);
        },
        Operation::kEventProgress);
    operation->addTarget(
        self,
        [](Object& target, Operation& served, const Value&) {
            static_cast<LRNPerformRequestOperation&>(target).taskOperationDidFinish(served);
        },
        Operation::kEventDidFinish);
    if (mSession)
        mSession->enqueueOperation(operation);
    else
        operation->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    return operation;
}

void LRNPerformRequestOperation::taskOperationDidProgress(const Operation& operation)
{
    if (operation.totalUnitCount() != totalUnitCount()) setTotalUnitCount(operation.totalUnitCount());
    if (operation.completedUnitCount() != completedUnitCount()) setCompletedUnitCount(operation.completedUnitCount());
}

void LRNPerformRequestOperation::taskOperationDidFinish(const Operation& operation)
{
    if (ErrorPtr error = operation.error()) {
        dispatchLog().info("TASK SESSION OPERATION FAILED %{public}@ %{public}@ %{public}@", mSession, &operation,
                           error->verboseDescription());
        endOperationWithError(std::move(error));
        return;
    }
    const Value result = operation.resultObject();
    dispatchLog().info("TASK SESSION OPERATION FINISHED %{public}@ %{public}@ %@", mSession, &operation, result);
    endOperationWithResultObject(result);
}

void LRNPerformRequestOperation::cancel()
{
    RLYTaskOperation::cancel();
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNPerformRequestOperation>()] {
        auto self = weak.lock();
        if (self && self->mOperation) self->mOperation->cancel();
    });
}

void LRNPerformRequestOperation::processNotificationWithName(const std::string& name, const Value::Dictionary& userInfo)
{
    if (mOperation) mOperation->processNotificationWithName(name, userInfo);
}

void LRNPerformRequestOperation::didPostNotificationWithName(RLYTaskOperation&, const std::string& name, const Value::Dictionary& userInfo)
{
    postNotificationWithName(name, userInfo);
}

void LRNPerformRequestOperation::needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>& operation)
{
    if (mSession) {
        mSession->enqueueOperation(operation);
        return;
    }
    operation->cancel();
    operation->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
