#include "platform/foundation/OperationQueue.h"

#include <algorithm>

std::shared_ptr<OperationQueue> OperationQueue::make(std::string name, Executor& executor)
{
    return std::shared_ptr<OperationQueue>(new OperationQueue(std::move(name), executor));
}

OperationQueue::OperationQueue(std::string name, Executor& executor) : mName(std::move(name)), mExecutor(executor) {}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(mMutex);
    return mMaxConcurrentOperationCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::vector<std::shared_ptr<Operation>> released;
    std::lock_guard lock(mMutex);
    mMaxConcurrentOperationCount = count;
    dispatchReady(released);
}

bool OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation || !operation->attachTo(sharedAs<OperationQueue>())) return false;
    std::vector<std::shared_ptr<Operation>> released;
    std::lock_guard lock(mMutex);
    mEntries.push_back(Entry{operation});
    dispatchReady(released);
    return true;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::shared_ptr<Operation>> result;
    for (const auto& entry : mEntries)
        if (!entry.operation->isFinished()) result.push_back(entry.operation);
    return result;
}

bool OperationQueue::containsOperation(const std::shared_ptr<Operation>& operation) const
{
    std::lock_guard lock(mMutex);
    return std::ranges::any_of(mEntries, [&operation](const Entry& entry) {
        return entry.operation == operation && !entry.operation->isFinished();
    });
}

void OperationQueue::cancelAllOperations()
{
    for (const auto& operation : operations()) operation->cancel();
}

void OperationQueue::reconsider()
{
    // Declared before the lock: the last reference to an ended operation may go here.
    std::vector<std::shared_ptr<Operation>> released;
    std::lock_guard lock(mMutex);
    dispatchReady(released);
}

void OperationQueue::dispatchReady(std::vector<std::shared_ptr<Operation>>& released)
{
    // Ended operations leave first, freeing their slots. Pruning here rather than on a per-operation
    // call also covers one that ended while it was being added, before its entry existed.
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        if (!entry->operation->isFinished()) {
            ++entry;
            continue;
        }
        if (entry->counted) --mExecutingCount;
        released.push_back(std::move(entry->operation));
        entry = mEntries.erase(entry);
    }
    for (auto& entry : mEntries) {
        if (entry.dispatched) continue;
        if (!entry.operation->isCancelled()) {
            bool slotFree = mMaxConcurrentOperationCount < 0 || mExecutingCount < mMaxConcurrentOperationCount;
            if (!slotFree || !entry.operation->isReady()) continue;
            entry.counted = true;
            ++mExecutingCount;
        }
        // A cancelled operation's start() ends it without running it, whatever it waits for.
        entry.dispatched = true;
        // Posted under the lock so that starts reach the executor in the queue's order.
        mExecutor.execute([operation = entry.operation] { operation->start(); });
    }
}
