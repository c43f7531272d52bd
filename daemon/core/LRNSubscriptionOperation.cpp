/*
 * Chooses between opening a subscription and ending at once, with one shared path for cancels
 * before and after the body.
 */
#include "daemon/core/LRNSubscriptionOperation.h"

#include "platform/orvellakit/task/RLYError.h"

void LRNSubscriptionOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    if (isCancelled())
        cancelIfNeeded();
    else
        subscribe();
}

void LRNSubscriptionOperation::cancelIfNeeded()
{
    // Also reached when subscribe() never ran, so an override must cope with having nothing to
    // undo.
    unsubscribe();
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
