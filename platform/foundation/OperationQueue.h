#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/RunLoop.h"

// Starts its operations on one executor, in the order they were added, as each becomes ready and
// while fewer than maxConcurrentOperationCount of them execute. Only executing operations count
// against the width; one waiting for its dependencies does not. An operation cancelled before it
// started is ended at once through its end path, without running and without waiting for its
// dependencies or for a free slot. The queue keeps each operation alive until it has ended.
// Thread-safe; no hook or handler of an operation runs under the queue's lock. Adding, starting
// and ending an operation cost O(log n) in the operations queued: the queue keeps the startable
// ones in order rather than walking all of them.
class OperationQueue : public Object {
public:
    static constexpr int kNoLimit = -1;

    static std::shared_ptr<OperationQueue> make(std::string name, Executor& executor = RunLoop::main());

    std::string_view className() const override { return "OperationQueue"; }

    const std::string& name() const { return mName; }

    // kNoLimit (or any negative count) means no limit; the default.
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // False, and nothing happens, for an operation that is in a queue already or that has started
    // or ended. Never starts the operation inline: starts go through the executor.
    bool addOperation(const std::shared_ptr<Operation>& operation);
    // The operations added that have not finished yet, in the order added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    bool containsOperation(const std::shared_ptr<Operation>& operation) const;
    void cancelAllOperations();

    // How many times the queue has looked at one of its operations to file or start it, since it
    // was made. Each add, start, end, cancel or finished dependency costs a few looks, whatever the
    // queue holds; tests hold the count against the number of operations.
    std::uint64_t operationsExamined() const;

protected:
    OperationQueue(std::string name, Executor& executor);

private:
    friend class Operation;

    struct Entry {
        std::shared_ptr<Operation> operation;
        bool dispatched = false;
        // Holds one of the width's slots until it ends.
        bool counted = false;
    };

    // Called by an operation of ours whenever it may have become startable or has ended.
    void reconsider(const Operation& operation);
    // Files the entry under what it can do now (startable, cancelled, waiting), or drops it once
    // it has ended; appends to `released` what must be let go of after unlocking. Under the lock.
    void update(std::uint64_t sequence, std::vector<std::shared_ptr<Operation>>& released);
    bool hasFreeSlot() const;
    // Dispatches what can start now, in the order added. Under the lock.
    void dispatchStartable();

    const std::string mName;
    Executor& mExecutor;
    mutable std::mutex mMutex;
    // Every operation added that has not ended, by the order added.
    std::map<std::uint64_t, Entry> mEntries;
    std::unordered_map<const Operation*, std::uint64_t> mSequenceByOperation;
    // Not dispatched yet: cancelled ones (started whatever the width) and ready ones.
    std::set<std::uint64_t> mCancelled;
    std::set<std::uint64_t> mReady;
    std::uint64_t mNextSequence = 0;
    int mMaxConcurrentOperationCount = kNoLimit;
    int mExecutingCount = 0;
    std::uint64_t mOperationsExamined = 0;
};
