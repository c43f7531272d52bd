#include "daemon/device/LRNAppLockLongRunningOperation.h"

#include <memory>
#include <optional>

#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/services/NotifyService.h"
#include "platform/services/PWConstants.h"
#include "platform/services/PWProfileConnection.h"

void LRNAppLockLongRunningOperation::removeCurrentAppLock()
{
    removeTetherlockProfileWithCompletion(nullptr);
}

void LRNAppLockLongRunningOperation::removeTetherlockProfileWithCompletion(const std::function<void()>& completion)
{
    if (std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection())
        profiles->applyRestrictionDictionary(std::nullopt, std::nullopt, OVKRestrictionClientAppLockIdentifier,
                                             OVKRestrictionClientAppLockIdentifier, std::nullopt, std::nullopt, nullptr,
                                             nullptr, nullptr);
    if (std::shared_ptr<NotifyService> notify = NotifyService::sharedService()) notify->post(PWProfileListChangedNotification);
    if (completion) completion();
}
