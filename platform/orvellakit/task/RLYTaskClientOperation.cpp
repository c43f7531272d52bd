/*
 * Runs one request as an operation whose work is done through a session held weakly. main() hands
 * the request to the session, or ends at once with an error if it cannot; cancelling and notifying
 * go through the same session by mRequestID. The notification handler is guarded by mHandlerMutex
 * and let go when the operation finishes.
 */
#include "platform/orvellakit/task/RLYTaskClientOperation.h"

#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"

RLYTaskClientOperation::RLYTaskClientOperation(std::shared_ptr<Object> request) : mRequest(std::move(request)) {}

void RLYTaskClientOperation::setNotificationHandler(NotificationHandler handler)
{
    std::lock_guard lock(mHandlerMutex);
    // A handler set after the finish would never be released by operationDidFinish(), so it is
    // ignored.
    if (!isFinished()) mNotificationHandler = std::move(handler);
}

void RLYTaskClientOperation::main()
{
    auto session = mSession.lock();
    ErrorPtr error;
    if (!session) {
        endOperationWithError(LMQErrorWithCode(kLMQErrorInvalidated, "The operation has no session"));
        return;
    }
    if (!session->sendRequest(*this, &error)) endOperationWithError(error);
}

void RLYTaskClientOperation::cancel()
{
    RLYOperation::cancel();
    // The server decides how its operation ends; the session hops to the main thread to ask it.
    std::weak_ptr<RLYTaskClientOperation> weak = sharedAs<RLYTaskClientOperation>();
    RunLoop::main().execute([weak] {
        auto operation = weak.lock();
        // The operation may have ended, or never started, by the time this turn comes; then there
        // is no request to cancel.
        if (!operation || !operation->isExecuting()) return;
        if (auto session = operation->mSession.lock()) session->cancelRequest(operation->mRequestID);
    });
}

bool RLYTaskClientOperation::postNotification(const std::string& name, const Value::Dictionary& userInfo, ErrorPtr* error)
{
    auto session = mSession.lock();
    if (!session || !isExecuting()) {
        setError(error, LMQErrorWithCode(kLMQErrorInvalidated, "The operation is not running"));
        return false;
    }
    return session->sendRequestNotification(mRequestID, name, userInfo, error);
}

void RLYTaskClientOperation::didReceiveNotification(const std::string& name, const Value::Dictionary& userInfo)
{
    // Called from a copy outside the lock, so the handler may itself set another one without
    // deadlocking.
    NotificationHandler handler;
    {
        std::lock_guard lock(mHandlerMutex);
        handler = mNotificationHandler;
    }
    if (handler) handler(*this, name, userInfo);
}

void RLYTaskClientOperation::operationDidFinish()
{
    RLYOperation::operationDidFinish();
    // Declared outside the locked block, so the handler's captures are destroyed after the mutex
    // is released.
    NotificationHandler released;
    {
        std::lock_guard lock(mHandlerMutex);
        released = std::move(mNotificationHandler);
        mNotificationHandler = nullptr;
    }
}
