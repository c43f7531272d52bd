#include "platform/orvellakit/task/RLYOperationQueue.h"

#include "platform/foundation/DispatchQueue.h"

std::shared_ptr<RLYOperationQueue> RLYOperationQueue::make(std::string name, Executor& executor)
{
    return std::shared_ptr<RLYOperationQueue>(new RLYOperationQueue(std::move(name), executor));
}

RLYOperationQueue::RLYOperationQueue(std::string name, Executor& executor) : OperationQueue(std::move(name), executor)
{
}

std::shared_ptr<RLYOperationQueue> RLYOperationQueue::ovk_backgroundQueue()
{
    // Never destroyed: background work may still end, and reach its queue, while the process exits.
    static const auto* queue =
        new std::shared_ptr<RLYOperationQueue>(make("com.quillon.orvella.background", DispatchQueue::global()));
    return *queue;
}

std::shared_ptr<RLYOperationQueue> RLYOperationQueue::mainQueue()
{
    // Never destroyed, for the same reason.
    static const auto* queue = new std::shared_ptr<RLYOperationQueue>(make("com.quillon.orvella.main", RunLoop::main()));
    return *queue;
}
