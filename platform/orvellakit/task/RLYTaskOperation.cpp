/*
 * Holds the request an operation serves and routes the notifications it posts to one receiver. The
 * delegate and client links are weak and guarded by one mutex, so they can be changed on one
 * thread while another posts.
 */
#include "platform/orvellakit/task/RLYTaskOperation.h"

#include "platform/foundation/Log.h"
#include "platform/orvellakit/task/RLYError.h"

RLYTaskOperation::RLYTaskOperation(std::shared_ptr<Object> request) : mRequest(std::move(request)) {}

// A caller that passes no error pointer still gets the result, just without the reason.
bool RLYTaskOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (request) return true;
    if (error)
        *error = RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                             {{std::string(kRLYInvalidParameterErrorKey), Value("request")}});
    return false;
}

std::shared_ptr<RLYTaskOperationNotificationDelegate> RLYTaskOperation::notificationDelegate() const
{
    // The lock covers only turning the weak link into a strong one. The receiver is called after
    // it is released, so it may change the links itself without a deadlock.
    std::lock_guard lock(mLinksMutex);
    return mNotificationDelegate.lock();
}

void RLYTaskOperation::setNotificationDelegate(std::weak_ptr<RLYTaskOperationNotificationDelegate> delegate)
{
    std::lock_guard lock(mLinksMutex);
    mNotificationDelegate = std::move(delegate);
}

std::shared_ptr<RLYTaskOperationClient> RLYTaskOperation::client() const
{
    std::lock_guard lock(mLinksMutex);
    return mClient.lock();
}

void RLYTaskOperation::setClient(std::weak_ptr<RLYTaskOperationClient> client)
{
    std::lock_guard lock(mLinksMutex);
    mClient = std::move(client);
}

void RLYTaskOperation::postNotificationWithName(const std::string& name, const Value::Dictionary& userInfo)
{
    // The delegate replaces the client rather than adding to it. A delegate that has been
    // destroyed counts as none, and the notification falls through to the client.
    if (auto delegate = notificationDelegate()) {
        delegate->didPostNotificationWithName(*this, name, userInfo);
        return;
    }
    if (auto session = client()) {
        session->operationDidPostNotification(*this, name, userInfo);
        return;
    }
    Log::operation().info("%@: No notification delegate and no client for notification %{public}@", this, name);
}

void RLYTaskOperation::processNotificationWithName(const std::string&, const Value::Dictionary&) {}
