/*
 * Builds an operation queue whose starting width is one.
 */
#include "platform/orvellakit/task/RLYSerialOperationQueue.h"

std::shared_ptr<RLYSerialOperationQueue> RLYSerialOperationQueue::make(std::string name, Executor& executor)
{
    return std::shared_ptr<RLYSerialOperationQueue>(new RLYSerialOperationQueue(std::move(name), executor));
}

RLYSerialOperationQueue::RLYSerialOperationQueue(std::string name, Executor& executor)
    : RLYOperationQueue(std::move(name), executor)
{
    // Set during construction, so the limit holds before anyone can add an operation.
    setMaxConcurrentOperationCount(1);
}
