#include "daemon/core/LRNFeatureProfileWardenStore.h"

#include "platform/services/PWProfileConnection.h"

int LRNFeatureProfileWardenStore::effectiveBoolValueForSetting(std::string_view setting, bool* outAsk) const
{
    if (outAsk) *outAsk = false;
    std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection();
    return connection ? connection->effectiveBoolValueForSetting(setting, outAsk) : 0;
}

void LRNFeatureProfileWardenStore::setBoolValue(bool value, bool ask, std::string_view setting)
{
    if (std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection())
        connection->setBoolValue(value, ask, setting, std::nullopt);
}

int LRNFeatureProfileWardenStore::boolRestrictionForFeature(std::string_view feature) const
{
    std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection();
    return connection ? connection->boolRestrictionForFeature(feature) : 0;
}

int LRNFeatureProfileWardenStore::effectiveValueForSetting(std::string_view setting, std::optional<std::string_view> configurationUUID,
                                                           bool* outAsk) const
{
    if (outAsk) *outAsk = false;
    std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection();
    return connection ? connection->effectiveBoolValueForSetting(setting, configurationUUID, outAsk) : 0;
}

void LRNFeatureProfileWardenStore::setBoolValue(bool value, bool ask, std::string_view setting,
                                                std::optional<std::string_view> configurationUUID)
{
    if (std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection())
        connection->setBoolValue(value, ask, setting, configurationUUID, /*toSystem=*/false, /*user=*/true, std::nullopt);
}
