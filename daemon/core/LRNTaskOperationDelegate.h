#pragma once

#include <memory>

class LRNTaskOperation;
class RLYOperation;

// The parent that runs a task operation's children: the parent operation, the request
// dispatcher, or a manager that runs operations of its own. Children climb this chain until they
// reach a session or a queue.
class LRNTaskOperationDelegate {
public:
    virtual ~LRNTaskOperationDelegate() = default;

    virtual void needsToEnqueueOperation(LRNTaskOperation& sender, const std::shared_ptr<RLYOperation>& operation) = 0;
};
