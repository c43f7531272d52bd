#include "daemon/core/LRNExclusiveOperationManager.h"

#include "platform/foundation/BlockOperation.h"

std::shared_ptr<LRNExclusiveOperationManager> LRNExclusiveOperationManager::sharedManager()
{
    // Never destroyed: operations that end while the process exits still withdraw their tokens.
    static const auto* manager = new std::shared_ptr<LRNExclusiveOperationManager>(make());
    return *manager;
}

std::shared_ptr<LRNExclusiveOperationManager> LRNExclusiveOperationManager::make()
{
    return std::shared_ptr<LRNExclusiveOperationManager>(new LRNExclusiveOperationManager());
}

LRNExclusiveOperationManager::LRNExclusiveOperationManager()
    : mQueue(RLYOperationQueue::make("com.quillon.learnerd.exclusivity"))
{
    mQueue->setMaxConcurrentOperationCount(1);
}

std::shared_ptr<Operation> LRNExclusiveOperationManager::makeOperationExclusive(const std::shared_ptr<RLYOperation>& operation,
                                                                                Completion completion)
{
    auto token = BlockOperation::make(std::move(completion));
    // Its turn comes only once the holder has let go of the device, however it ends.
    if (std::shared_ptr<RLYOperation> holder = mExclusiveOperation) {
        token->addDependency(holder);
        holder->cancel();
    }
    setExclusiveOperation(operation);
    if (operation)
        operation->addTarget(
            sharedAs<Object>(),
            [](Object& target, Operation& finished, const Value&) {
                static_cast<LRNExclusiveOperationManager&>(target).exclusiveOperationDidFinish(finished);
            },
            Operation::kEventDidFinish);
    // Earlier newcomers still waiting lose their turn to this one; none of them is told.
    for (const std::shared_ptr<Operation>& waiting : mQueue->operations()) waiting->cancel();
    mQueue->addOperation(token);
    return token;
}

void LRNExclusiveOperationManager::stopWaitingForOperationToBeExclusive(const std::shared_ptr<Operation>& token)
{
    if (token && mQueue->containsOperation(token)) token->cancel();
}

void LRNExclusiveOperationManager::exclusiveOperationDidFinish(const Operation& operation)
{
    if (mExclusiveOperation.get() == &operation) mExclusiveOperation.reset();
}
