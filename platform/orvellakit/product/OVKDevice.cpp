#include "platform/orvellakit/product/OVKDevice.h"

#include <array>
#include <cstdio>

std::span<const std::string_view> OVKDevice::allPropertyKeys()
{
    static constexpr std::array<std::string_view, 2> keys{kIdentifierKey, kLoginStateKey};
    return keys;
}

OVKDevice::OVKDevice(std::string identifier)
{
    for (std::string_view key : allPropertyKeys()) mProperties.declare(std::string(key));
    mProperties.set(kIdentifierKey, Value(std::move(identifier)));
    mProperties.set(kLoginStateKey, Value(0));
}

std::string OVKDevice::identifier() const
{
    const std::string* identifier = mProperties.get(kIdentifierKey).string();
    return identifier ? *identifier : std::string();
}

std::int64_t OVKDevice::loginState() const
{
    return mProperties.get(kLoginStateKey).integer().value_or(0);
}

void OVKDevice::setLoginState(std::int64_t loginState)
{
    mProperties.set(kLoginStateKey, Value(loginState));
}

std::string OVKDevice::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { identifier = " + identifier() + " }>";
}
