#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/LRNTaskOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"
#include "platform/orvellakit/task/RLYTaskOperationNotificationDelegate.h"
#include "platform/orvellakit/task/RLYTaskSession.h"

// The operation the daemon answers for every request a session sends: it finds the operation that
// serves the request by the name of the request's class (LRNRequestDispatchTable), makes it with
// the session's context, enqueues it in the same session, and mirrors it to the client: its
// progress counts, its notifications (both ways) and the one result or error it ends with.
class LRNPerformRequestOperation final : public RLYTaskOperation,
                                         public LRNTaskOperationDelegate,
                                         public RLYTaskOperationNotificationDelegate {
public:
    static std::shared_ptr<LRNPerformRequestOperation> make(std::shared_ptr<Object> request, std::shared_ptr<RLYTaskSession> session,
                                                            std::shared_ptr<const LRNTaskOperationContext> context);

    std::string_view className() const override { return "LRNPerformRequestOperation"; }

    // The table's entry for the request's class; nullptr when the class is not served.
    static const LRNRequestDispatchTable::Entry* validationClassForRequest(const std::shared_ptr<Object>& request);
    // The base validation, then the served operation's own. A request the table does not serve
    // fails with RLYErrorDomain 403, kRLYErrorRequestNameKey = its class name.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    const std::shared_ptr<RLYTaskSession>& session() const { return mSession; }
    const std::shared_ptr<const LRNTaskOperationContext>& context() const { return mContext; }
    // The operation that serves the request, once it is made; nullptr before.
    std::shared_ptr<RLYTaskOperation> operation() const { return mOperation; }

    // The task layer's cancel, then the served operation's, on the main run loop.
    void cancel() override;
    // A notification the client sent to this request goes on to the served operation.
    void processNotificationWithName(const std::string& name, const Value::Dictionary& userInfo) override;
    // The served operation's notifications are posted as this operation's own, to the client.
    void didPostNotificationWithName(RLYTaskOperation& sender, const std::string& name, const Value::Dictionary& userInfo) override;
    // The served operation's children run in the same session.
    void needsToEnqueueOperation(LRNTaskOperation& sender, const std::shared_ptr<RLYOperation>& operation) override;

protected:
    void main() override;

private:
    LRNPerformRequestOperation(std::shared_ptr<Object> request, std::shared_ptr<RLYTaskSession> session,
                               std::shared_ptr<const LRNTaskOperationContext> context);

    // On the main run loop: makes and enqueues the served operation, unless cancelled first.
    void performRequest();
    // Makes the served operation and hands it to the session; nullptr, with 403, when the table
    // has none for the request or its class makes none.
    std::shared_ptr<RLYTaskOperation> enqueueOperationWithError(ErrorPtr* error);
    void taskOperationDidProgress(const Operation& operation);
    void taskOperationDidFinish(const Operation& operation);

    const std::shared_ptr<RLYTaskSession> mSession;
    const std::shared_ptr<const LRNTaskOperationContext> mContext;
    // Main thread only.
    std::shared_ptr<RLYTaskOperation> mOperation;
};
