#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYOperation.h"

class RLYTaskClientSession;

// A request as its sender sees it: enqueued on a client session, it sends the request, follows the
// serving operation's progress (the operation's unit counts and progress events), hands on the
// notifications that operation posts, and ends with the server's result or error. Cancelling asks
// the server to cancel the serving operation; this operation still ends with the server's answer
// (RLYErrorDomain 404 from an operation that honours the cancel). One that loses its connection
// first ends with RLYErrorDomain 503.
class RLYTaskClientOperation : public RLYOperation {
public:
    using NotificationHandler =
        std::function<void(RLYTaskClientOperation& operation, const std::string& name, const Value::Dictionary& userInfo)>;

    explicit RLYTaskClientOperation(std::shared_ptr<Object> request);

    std::string_view className() const override { return "RLYTaskClientOperation"; }

    const std::shared_ptr<Object>& request() const { return mRequest; }

    // Called on the main thread for each notification of the serving operation, until this
    // operation ends; the handler is let go of then, so it may capture the operation.
    void setNotificationHandler(NotificationHandler handler);
    // To the serving operation, while this one runs. Main thread.
    bool postNotification(const std::string& name, const Value::Dictionary& userInfo, ErrorPtr* error = nullptr);

    // Safe from any thread.
    void cancel() override;

protected:
    void main() override;
    void operationDidFinish() override;

private:
    friend class RLYTaskClientSession;

    void didReceiveNotification(const std::string& name, const Value::Dictionary& userInfo);

    const std::shared_ptr<Object> mRequest;
    // Set by the session before it starts the operation; read on the main thread.
    std::weak_ptr<RLYTaskClientSession> mSession;
    std::int64_t mRequestID = 0;
    std::mutex mHandlerMutex;
    NotificationHandler mNotificationHandler;
};
