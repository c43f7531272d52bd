#include "platform/orvellakit/product/OVKDevice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// How a property starts, by the kind of its values.
enum class Start { Null, Integer, Boolean, Real, Derived };

struct Property {
    std::string_view key;
    Start start;
};

// Sorted by key.
constexpr std::array kProperties{
    Property{OVKDevice::kActiveProjexaRouteKey, Start::Null},
    Property{OVKDevice::kAppLockedKey, Start::Boolean},
    Property{OVKDevice::kAvailableBytesKey, Start::Null},
    Property{OVKDevice::kAvailableProjexaRoutesKey, Start::Null},
    Property{OVKDevice::kBatteryLevelKey, Start::Real},
    Property{OVKDevice::kBuildVersionKey, Start::Null},
    Property{OVKDevice::kChargingStateKey, Start::Integer},
    Property{OVKDevice::kDeviceOrientationKey, Start::Integer},
    Property{OVKDevice::kEphemeralMultiUserKey, Start::Boolean},
    Property{OVKDevice::kIdentifierKey, Start::Null},
    Property{OVKDevice::kInstalledApplicationsKey, Start::Null},
    Property{OVKDevice::kInterfaceOrientationKey, Start::Integer},
    Property{OVKDevice::kLockStateKey, Start::Integer},
    Property{OVKDevice::kLoginStateKey, Start::Integer},
    Property{OVKDevice::kModelKey, Start::Null},
    Property{OVKDevice::kNameKey, Start::Null},
    Property{OVKDevice::kOrientationLockedKey, Start::Boolean},
    Property{OVKDevice::kPasscodeEnabledKey, Start::Boolean},
    Property{OVKDevice::kPlatformKey, Start::Integer},
    Property{OVKDevice::kPrimaryOpenApplicationKey, Start::Derived},
    Property{OVKDevice::kScreenStateKey, Start::Integer},
    Property{OVKDevice::kSecondaryOpenApplicationKey, Start::Derived},
    Property{OVKDevice::kSerialNumberKey, Start::Null},
    Property{OVKDevice::kSupervisedKey, Start::Boolean},
    Property{OVKDevice::kSystemNameKey, Start::Null},
    Property{OVKDevice::kSystemVersionKey, Start::Null},
    Property{OVKDevice::kVolumeKey, Start::Real},
};
static_assert(std::ranges::is_sorted(kProperties, {}, &Property::key));

Value startValue(Start start)
{
    switch (start) {
    case Start::Integer: return Value(0);
    case Start::Boolean: return Value(false);
    case Start::Real: return Value(0.0);
    case Start::Null:
    case Start::Derived: break;
    }
    return Value();
}

}  // namespace

std::span<const std::string_view> OVKDevice::allPropertyKeys()
{
    static constexpr auto keys = [] {
        std::array<std::string_view, kProperties.size()> keys{};
        std::ranges::transform(kProperties, keys.begin(), &Property::key);
        return keys;
    }();
    return keys;
}

bool OVKDevice::isPropertyKey(std::string_view key)
{
    return std::ranges::binary_search(allPropertyKeys(), key);
}

OVKDevice::OVKDevice(std::string identifier, OpenApplicationSource openApplicationSource)
{
    for (const Property& property : kProperties)
        if (property.start != Start::Derived) mProperties.declare(std::string(property.key), startValue(property.start));
    mProperties.declare(std::string(kManagementLockPasscodeKey));
    mProperties.declare(openApplicationSource.objectKey);
    mProperties.addDependency(std::string(kPrimaryOpenApplicationKey), openApplicationSource.objectKey,
                              std::move(openApplicationSource.primaryKey));
    mProperties.addDependency(std::string(kSecondaryOpenApplicationKey), std::move(openApplicationSource.objectKey),
                              std::move(openApplicationSource.secondaryKey));
    mProperties.set(kIdentifierKey, Value(std::move(identifier)));
}

std::optional<Value> OVKDevice::valueForPropertyKey(std::string_view key) const
{
    if (!isPropertyKey(key)) return std::nullopt;
    if (key == kAvailableBytesKey) {
        // Value's integers are signed; no volume comes near the limit.
        return Value(static_cast<std::int64_t>(std::min<std::uint64_t>(availableBytes(), std::numeric_limits<std::int64_t>::max())));
    }
    return mProperties.get(key);
}

std::string OVKDevice::identifier() const
{
    return optionalString(kIdentifierKey).value_or(std::string());
}

std::int64_t OVKDevice::loginState() const
{
    return mProperties.get(kLoginStateKey).integer().value_or(0);
}

bool OVKDevice::isSupervised() const
{
    return mProperties.get(kSupervisedKey).boolean().value_or(false);
}

bool OVKDevice::isEphemeralMultiUser() const
{
    return mProperties.get(kEphemeralMultiUserKey).boolean().value_or(false);
}

std::int64_t OVKDevice::lockState() const
{
    return mProperties.get(kLockStateKey).integer().value_or(0);
}

std::optional<std::string> OVKDevice::managementLockPasscode() const
{
    return optionalString(kManagementLockPasscodeKey);
}

bool OVKDevice::isPasscodeEnabled() const
{
    return mProperties.get(kPasscodeEnabledKey).boolean().value_or(false);
}

bool OVKDevice::isAppLocked() const
{
    return mProperties.get(kAppLockedKey).boolean().value_or(false);
}

std::optional<std::string> OVKDevice::primaryOpenApplication() const
{
    return optionalString(kPrimaryOpenApplicationKey);
}

std::optional<std::string> OVKDevice::secondaryOpenApplication() const
{
    return optionalString(kSecondaryOpenApplicationKey);
}

void OVKDevice::setLoginState(std::int64_t loginState)
{
    mProperties.set(kLoginStateKey, Value(loginState));
}

std::optional<std::string> OVKDevice::optionalString(std::string_view key) const
{
    const std::string* string = mProperties.get(key).string();
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

std::string OVKDevice::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { identifier = " + identifier() + " }>";
}
