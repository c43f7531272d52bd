#pragma once

#include <memory>
#include <mutex>
#include <string>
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
// Thread-safe; no hook or handler of an operation runs under the queue's lock.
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
    void reconsider();
    // Dispatches what can start now; appends to `released` what must be let go of after unlocking.
    void dispatchReady(std::vector<std::shared_ptr<Operation>>& released);

    const std::string mName;
    Executor& mExecutor;
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
    int mMaxConcurrentOperationCount = kNoLimit;
    int mExecutingCount = 0;
};
