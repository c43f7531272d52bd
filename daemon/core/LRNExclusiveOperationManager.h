#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Operation.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

// The one place that decides which operation holds the device's screen or user session. The
// newest request wins: it cancels the operation recorded before it, and its turn comes once that
// one has ended, by whatever path. Earlier newcomers that are still waiting lose their turn.
//
// A wait token is a block operation whose block is the caller's completion; it runs on the
// manager's queue (width 1, on the main run loop) unless it is withdrawn or superseded first.
// A superseded waiter is never told: it has to end through its own cancel handling. Main thread
// only, except stopWaitingForOperationToBeExclusive(), which an operation calls on whichever thread
// ends it.
class LRNExclusiveOperationManager final : public Object {
public:
    using Completion = std::function<void()>;

    static std::shared_ptr<LRNExclusiveOperationManager> sharedManager();
    static std::shared_ptr<LRNExclusiveOperationManager> make();

    // Records `operation` as the exclusive one at once, cancels the operation recorded before it
    // and every token still waiting, and answers the token of the new wait. `completion` runs on
    // the manager's queue once the operation recorded before has ended, and never once the token
    // has been cancelled.
    std::shared_ptr<Operation> makeOperationExclusive(const std::shared_ptr<RLYOperation>& operation,
                                                      Completion completion);
    // Withdraws a token that has not run yet, so that its completion never runs. A token that has
    // run, or an empty one, is ignored.
    void stopWaitingForOperationToBeExclusive(const std::shared_ptr<Operation>& token);
    // The finish event of a recorded operation: clears the record when `operation` still holds it,
    // so that a late finish of a superseded operation leaves its newcomer recorded.
    void exclusiveOperationDidFinish(const Operation& operation);

    // The operation that holds the device or has been promised it next; nullptr when none.
    std::shared_ptr<RLYOperation> exclusiveOperation() const { return mExclusiveOperation; }
    void setExclusiveOperation(std::shared_ptr<RLYOperation> operation) { mExclusiveOperation = std::move(operation); }

    std::string_view className() const override { return "LRNExclusiveOperationManager"; }

private:
    LRNExclusiveOperationManager();

    const std::shared_ptr<RLYOperationQueue> mQueue;
    std::shared_ptr<RLYOperation> mExclusiveOperation;
};
