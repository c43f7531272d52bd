#include "daemon/core/LRNDevice.h"

#include "platform/foundation/UUID.h"
#include "platform/services/DeviceInformationService.h"
#include "platform/services/UserManager.h"

std::shared_ptr<LRNDevice> LRNDevice::currentDevice()
{
    // Never destroyed: operations that end while the process exits may still read it.
    static const auto* device = new std::shared_ptr<LRNDevice>([] {
        std::shared_ptr<DeviceInformationService> information = DeviceInformationService::sharedService();
        std::string serialNumber = information ? information->serialNumber() : std::string();
        return makeWithIdentifier(serialNumber.empty() ? UUID::random().string() : std::move(serialNumber));
    }());
    return *device;
}

std::shared_ptr<LRNDevice> LRNDevice::makeWithIdentifier(std::string identifier)
{
    return std::shared_ptr<LRNDevice>(new LRNDevice(std::move(identifier)));
}

LRNDevice::LRNDevice(std::string identifier) : OVKDevice(std::move(identifier))
{
    std::shared_ptr<UserManager> users = UserManager::sharedManager();
    setLoginState(users && users->currentUserIsLoginUser() ? kLoginStateLoginScreen : kLoginStateUserLoggedIn);
}
