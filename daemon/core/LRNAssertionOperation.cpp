#include "daemon/core/LRNAssertionOperation.h"

#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"

void LRNAssertionOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    // Cancelled before the body came: the cancel's end may not have run yet, and nothing would
    // ever release what this acquired.
    if (isCancelled()) {
        endOperationIfNeeded();
        return;
    }
    acquireAssertion();
    mAcquired = true;
}

void LRNAssertionOperation::cancel()
{
    LRNTaskOperation::cancel();
    rly_performBlockOnMainRunLoop([self = sharedAs<LRNAssertionOperation>()] { self->endOperationIfNeeded(); });
}

void LRNAssertionOperation::endOperationIfNeeded()
{
    if (!isExecuting()) return;
    if (mAcquired) {
        mAcquired = false;
        releaseAssertion();
    }
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
