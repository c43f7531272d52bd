#pragma once

#include <memory>
#include <string>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/core/LRNTaskOperationDelegate.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskOperationNotificationDelegate.h"

// Stands where the dispatcher and the session stand, for operations a test makes with a context of
// its own: it runs what a request operation hands up on one queue, as the daemon does, and drops
// their notifications.
class QueueSession final : public Object, public LRNTaskOperationDelegate, public RLYTaskOperationNotificationDelegate {
public:
    void needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>& operation) override
    {
        queue->addOperation(operation);
    }
    void didPostNotificationWithName(RLYTaskOperation&, const std::string&, const Value::Dictionary&) override {}

    // Runs `operation` as the session would.
    void start(const std::shared_ptr<RLYTaskOperation>& operation)
    {
        operation->setNotificationDelegate(std::weak_ptr<RLYTaskOperationNotificationDelegate>(sharedAs<QueueSession>()));
        queue->addOperation(operation);
    }

    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("requests");
};
