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

std::optional<Value::Dictionary> LRNAppLockLongRunningOperation::appLockClientRestrictions()
{
    const std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection();
    std::optional<Value::Dictionary> restrictions =
        profiles ? profiles->clientRestrictionsForClientUUID(OVKRestrictionClientAppLockIdentifier) : std::nullopt;
    if (restrictions && restrictions->empty()) return std::nullopt;
    return restrictions;
}

std::optional<Value::Dictionary> LRNAppLockLongRunningOperation::liftAppLockClientRestrictions()
{
    std::optional<Value::Dictionary> restrictions = appLockClientRestrictions();
    if (restrictions) applyAppLockClientRestrictions(std::nullopt);
    return restrictions;
}

void LRNAppLockLongRunningOperation::applyAppLockClientRestrictions(const std::optional<Value::Dictionary>& restrictions)
{
    if (std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection())
        profiles->applyRestrictionDictionary(restrictions, OVKRestrictionClientAppLockIdentifier, OVKRestrictionClientAppLockIdentifier,
                                             nullptr, nullptr, nullptr);
}
