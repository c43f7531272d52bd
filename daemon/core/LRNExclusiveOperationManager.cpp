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
    if (operation) {
        setExclusiveOperation(operation);
        operation->addTarget(
            sharedAs<Object>(),
            [](Object& target, Operation& finished, const Value&) {
                static_cast<LRNExclusiveOperationManager&>(target).exclusiveOperationDidFinish(finished);
            },
            Operation::kEventDidFinish);
    }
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
