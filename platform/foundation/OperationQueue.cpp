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
    std::lock_guard lock(mMutex);
    mMaxConcurrentOperationCount = count;
    dispatchStartable();
}

bool OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation || !operation->attachTo(sharedAs<OperationQueue>())) return false;
    std::vector<std::shared_ptr<Operation>> released;
    std::lock_guard lock(mMutex);
    const std::uint64_t sequence = mNextSequence++;
    mEntries.emplace(sequence, Entry{operation});
    mSequenceByOperation.emplace(operation.get(), sequence);
    // It may have ended or been cancelled while it was being added, before its entry existed.
    update(sequence, released);
    dispatchStartable();
    return true;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::shared_ptr<Operation>> result;
    for (const auto& [sequence, entry] : mEntries)
        if (!entry.operation->isFinished()) result.push_back(entry.operation);
    return result;
}

bool OperationQueue::containsOperation(const std::shared_ptr<Operation>& operation) const
{
    std::lock_guard lock(mMutex);
    return operation && mSequenceByOperation.contains(operation.get()) && !operation->isFinished();
}

void OperationQueue::cancelAllOperations()
{
    for (const auto& operation : operations()) operation->cancel();
}

std::uint64_t OperationQueue::operationsExamined() const
{
    std::lock_guard lock(mMutex);
    return mOperationsExamined;
}

void OperationQueue::reconsider(const Operation& operation)
{
    // Declared before the lock: the last reference to an ended operation may go here.
    std::vector<std::shared_ptr<Operation>> released;
    std::lock_guard lock(mMutex);
    auto found = mSequenceByOperation.find(&operation);
    // Not added yet (addOperation looks at it once its entry is there), or gone already.
    if (found == mSequenceByOperation.end()) return;
    update(found->second, released);
    dispatchStartable();
}

void OperationQueue::update(std::uint64_t sequence, std::vector<std::shared_ptr<Operation>>& released)
{
    auto it = mEntries.find(sequence);
    if (it == mEntries.end()) return;
    ++mOperationsExamined;
    Entry& entry = it->second;
    mCancelled.erase(sequence);
    mReady.erase(sequence);
    if (entry.operation->isFinished()) {
        // An ended operation leaves, freeing its slot.
        if (entry.counted) --mExecutingCount;
        mSequenceByOperation.erase(entry.operation.get());
        released.push_back(std::move(entry.operation));
        mEntries.erase(it);
        return;
    }
    if (entry.dispatched) return;
    if (entry.operation->isCancelled())
        mCancelled.insert(sequence);
    else if (entry.operation->isReady())
        mReady.insert(sequence);
}

bool OperationQueue::hasFreeSlot() const
{
    return mMaxConcurrentOperationCount < 0 || mExecutingCount < mMaxConcurrentOperationCount;
}

void OperationQueue::dispatchStartable()
{
    // In the order the operations were added: cancelled ones whatever the width (their start ends
    // them without running them, whatever they wait for), ready ones while a slot is free. Each
    // start costs a look-up, not a walk of the queue.
    for (;;) {
        const bool readyCanStart = !mReady.empty() && hasFreeSlot();
        if (!readyCanStart && mCancelled.empty()) return;
        const bool takeCancelled = !mCancelled.empty() && (!readyCanStart || *mCancelled.begin() < *mReady.begin());
        std::set<std::uint64_t>& from = takeCancelled ? mCancelled : mReady;
        const std::uint64_t sequence = *from.begin();
        from.erase(from.begin());
        Entry& entry = mEntries.at(sequence);
        ++mOperationsExamined;
        if (!takeCancelled) {
            // Made ready when it was looked at; a dependency added since holds it back again.
            if (entry.operation->isCancelled()) {
                mCancelled.insert(sequence);
                continue;
            }
            if (!entry.operation->isReady()) continue;
            entry.counted = true;
            ++mExecutingCount;
        }
        entry.dispatched = true;
        // Posted under the lock so that starts reach the executor in the queue's order.
        mExecutor.execute([operation = entry.operation] { operation->start(); });
    }
}
