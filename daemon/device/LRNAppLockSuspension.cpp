#include "daemon/device/LRNAppLockSuspension.h"

#include <utility>

#include "daemon/core/LRNExclusiveOperationManager.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "platform/orvellakit/task/RLYOperation.h"

LRNAppLockSuspension::LRNAppLockSuspension(LRNAppLockSuspension&& other) noexcept
    : mRestrictions(std::exchange(other.mRestrictions, std::nullopt)),
      mHolder(std::move(other.mHolder)),
      mHadHolder(std::exchange(other.mHadHolder, false))
{
}

LRNAppLockSuspension& LRNAppLockSuspension::operator=(LRNAppLockSuspension&& other) noexcept
{
    mRestrictions = std::exchange(other.mRestrictions, std::nullopt);
    mHolder = std::move(other.mHolder);
    mHadHolder = std::exchange(other.mHadHolder, false);
    return *this;
}

LRNAppLockSuspension LRNAppLockSuspension::suspend()
{
    LRNAppLockSuspension suspension;
    const std::shared_ptr<RLYOperation> holder = LRNExclusiveOperationManager::sharedManager()->exclusiveOperation();
    suspension.mRestrictions = LRNAppLockLongRunningOperation::liftAppLockClientRestrictions();
    suspension.mHolder = holder;
    suspension.mHadHolder = holder != nullptr;
    return suspension;
}

void LRNAppLockSuspension::performBlock(const std::function<void()>& block)
{
    // Nothing but the block runs meanwhile: put back however it leaves.
    struct Resume {
        LRNAppLockSuspension suspension = suspend();
        ~Resume() { suspension.resume(); }
    } resume;
    block();
}

void LRNAppLockSuspension::resume()
{
    if (std::optional<Value::Dictionary> saved = std::exchange(mRestrictions, std::nullopt))
        LRNAppLockLongRunningOperation::applyAppLockClientRestrictions(saved);
}

bool LRNAppLockSuspension::resumeUnlessChanged()
{
    std::optional<Value::Dictionary> saved = std::exchange(mRestrictions, std::nullopt);
    if (!saved) return true;
    const bool stillLifted = !LRNAppLockLongRunningOperation::appLockClientRestrictions();
    const std::shared_ptr<RLYOperation> exclusive = LRNExclusiveOperationManager::sharedManager()->exclusiveOperation();
    const std::shared_ptr<RLYOperation> holder = mHolder.lock();
    const bool sameHolder = mHadHolder ? holder && holder == exclusive && holder->isExecuting() : exclusive == nullptr;
    if (!stillLifted || !sameHolder) return false;
    LRNAppLockLongRunningOperation::applyAppLockClientRestrictions(saved);
    return true;
}
