#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYTaskOperationClient.h"
#include "platform/orvellakit/task/RLYTaskOperationNotificationDelegate.h"

// An operation serving one request of a session. Its notifications go to its notification delegate
// when one is set, else to the client of the session that sent the request; the client's
// notifications to the request arrive through processNotificationWithName(). Both links are weak.
class RLYTaskOperation : public RLYOperation {
public:
    std::string_view className() const override { return "RLYTaskOperation"; }

    // The base validation every operation's own validation starts with: true for a request, false
    // (RLYErrorDomain 2, kRLYInvalidParameterErrorKey = "request") for none.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    const std::shared_ptr<Object>& request() const { return mRequest; }

    std::shared_ptr<RLYTaskOperationNotificationDelegate> notificationDelegate() const;
    void setNotificationDelegate(std::weak_ptr<RLYTaskOperationNotificationDelegate> delegate);
    std::shared_ptr<RLYTaskOperationClient> client() const;
    void setClient(std::weak_ptr<RLYTaskOperationClient> client);

    // Safe from any thread; delivered on the calling thread.
    void postNotificationWithName(const std::string& name, const Value::Dictionary& userInfo);
    // A notification the client sent to this request. Does nothing in the base.
    virtual void processNotificationWithName(const std::string& name, const Value::Dictionary& userInfo);

protected:
    explicit RLYTaskOperation(std::shared_ptr<Object> request);

private:
    const std::shared_ptr<Object> mRequest;
    mutable std::mutex mLinksMutex;
    std::weak_ptr<RLYTaskOperationNotificationDelegate> mNotificationDelegate;
    std::weak_ptr<RLYTaskOperationClient> mClient;
};
