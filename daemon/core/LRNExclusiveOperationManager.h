#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Operation.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

// The one place that decides which operation holds the device's screen or user session.
//
// This first version grants exclusivity in the order asked and keeps no operation from holding
// the device while another does: a newcomer neither cancels the operation recorded before it nor
// waits for it to end, and earlier waiting tokens are not withdrawn. Operations already go through
// it exactly as they will once newcomers supersede the holder.
//
// A wait token is a block operation whose block is the caller's completion; it runs on the
// manager's queue (width 1, on the main run loop) unless it is withdrawn first. Main thread only,
// except stopWaitingForOperationToBeExclusive(), which an operation calls on whichever thread
// ends it.
class LRNExclusiveOperationManager final : public Object {
public:
    using Completion = std::function<void()>;

    static std::shared_ptr<LRNExclusiveOperationManager> sharedManager();
    static std::shared_ptr<LRNExclusiveOperationManager> make();

    // Records `operation` as the exclusive one and answers the token of its wait; `completion`
    // runs on the manager's queue when the operation's turn comes, and never once the token has
    // been withdrawn.
    std::shared_ptr<Operation> makeOperationExclusive(const std::shared_ptr<RLYOperation>& operation,
                                                      Completion completion);
    // Withdraws a token that has not run yet, so that its completion never runs. A token that has
    // run, or an empty one, is ignored.
    void stopWaitingForOperationToBeExclusive(const std::shared_ptr<Operation>& token);
    // The finish event of the recorded operation: clears the record when `operation` still holds it.
    void exclusiveOperationDidFinish(const Operation& operation);

    // The operation that holds the device or has been promised it next; nullptr when none.
    const std::shared_ptr<RLYOperation>& exclusiveOperation() const { return mExclusiveOperation; }
    void setExclusiveOperation(std::shared_ptr<RLYOperation> operation) { mExclusiveOperation = std::move(operation); }

    std::string_view className() const override { return "LRNExclusiveOperationManager"; }

private:
    LRNExclusiveOperationManager();

    const std::shared_ptr<RLYOperationQueue> mQueue;
    std::shared_ptr<RLYOperation> mExclusiveOperation;
};
