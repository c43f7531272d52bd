#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperties.h"

// A tablet as the product sees it: a set of named properties, each observable by key, so that a
// teacher can read one by name or subscribe to its changes. The daemon's own device model derives
// from it and fills the properties in from the device's services.
//
// The property table declares exactly allPropertyKeys(), so that a look-up by name tells a key
// that names no property from a property that is empty.
class OVKDevice : public Object, public ObservableObject {
public:
    static constexpr std::string_view kClassName = "OVKDevice";

    static constexpr std::string_view kIdentifierKey = "identifier";
    // 0 a user is logged in; 3 the shared device shows its login screen.
    static constexpr std::string_view kLoginStateKey = "loginState";

    // Every property key of the device, sorted. The device model adds its other properties here
    // as it comes to fill them.
    static std::span<const std::string_view> allPropertyKeys();

    std::string identifier() const;
    std::int64_t loginState() const;

    const ObservableProperties& observableProperties() const override { return mProperties; }

    std::string_view className() const override { return kClassName; }
    // "<OVKDevice: 0x… { identifier = … }>"
    std::string description() const override;

protected:
    explicit OVKDevice(std::string identifier);

    void setLoginState(std::int64_t loginState);

private:
    ObservableProperties mProperties;
};
