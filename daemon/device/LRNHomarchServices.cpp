#include "daemon/device/LRNHomarchServices.h"

#include "platform/services/HomarchService.h"

std::string_view LRNHomarchServices::applicationLaunchFromURLOptionUnlockDeviceKey()
{
    return HomarchService::kApplicationLaunchFromURLOptionUnlockDeviceKey;
}

std::optional<std::string> LRNHomarchServices::frontmostApplicationDisplayIdentifier()
{
    auto service = HomarchService::sharedService();
    return service ? service->frontmostApplicationDisplayIdentifier() : std::nullopt;
}

std::vector<std::string> LRNHomarchServices::applicationDisplayIdentifiers()
{
    auto service = HomarchService::sharedService();
    return service ? service->applicationDisplayIdentifiers() : std::vector<std::string>();
}

std::optional<std::string> LRNHomarchServices::localizedApplicationNameForDisplayIdentifier(std::string_view identifier)
{
    auto service = HomarchService::sharedService();
    return service ? service->localizedApplicationNameForDisplayIdentifier(identifier) : std::nullopt;
}

std::optional<Value::Data> LRNHomarchServices::iconImagePNGDataForDisplayIdentifier(std::string_view identifier)
{
    auto service = HomarchService::sharedService();
    return service ? service->iconImagePNGDataForDisplayIdentifier(identifier) : std::nullopt;
}
