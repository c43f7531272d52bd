#include <string>

#include "platform/foundation/DaemonSettings.h"

// The path of the device-management file: a property list of any format whose
// "kPWMDMIdentityPersistentRefKey" entry is the persistent identifier of the device's
// management identity in the credential store. On this platform it is
// "<DaemonSettings root>/DeviceManagement.plist"; nullptr when the environment gives no valid root.
// The string lives as long as the process.
extern "C" __attribute__((visibility("default"))) const char* PWMDMFilePath()
{
    static const std::string* path = [] {
        std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
        return settings ? new std::string((settings->root() / "DeviceManagement.plist").string()) : nullptr;
    }();
    return path ? path->c_str() : nullptr;
}
