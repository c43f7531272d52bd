#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/orvellakit/product/OVKDevice.h"

// The daemon's live picture of this tablet. This version fills in the identifier (the serial
// number, or a new random UUID when the device has none) and the login state, which the
// multi-user service gives (3 while the shared device shows its login screen, else 0). The device's other properties and
// their observation come with the rest of the device model. Main thread only.
class LRNDevice final : public OVKDevice {
public:
    static constexpr std::int64_t kLoginStateUserLoggedIn = 0;
    static constexpr std::int64_t kLoginStateLoginScreen = 3;

    // The process's device, made on first use and kept for the life of the process.
    static std::shared_ptr<LRNDevice> currentDevice();
    // A device of that identifier, its fixed properties read from the services now.
    static std::shared_ptr<LRNDevice> makeWithIdentifier(std::string identifier);

    std::string_view className() const override { return "LRNDevice"; }

private:
    explicit LRNDevice(std::string identifier);
};
