#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"

#include <array>
#include <cstring>

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFControlSessionIdentifier> registration;

// One spelling per octet: "0" to "255", no leading zeros.
std::optional<std::uint8_t> parseOctet(std::string_view text)
{
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint32_t> parseDottedIPv4Address(std::string_view text)
{
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        bool last = i + 1 == octets.size();
        std::size_t dot = last ? text.size() : text.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        auto octet = parseOctet(text.substr(0, dot));
        if (!octet) return std::nullopt;
        octets[i] = *octet;
        if (!last) text.remove_prefix(dot + 1);
    }
    // The bytes in memory order are the address in network byte order.
    std::uint32_t address = 0;
    std::memcpy(&address, octets.data(), sizeof address);
    return address;
}

}  // namespace

GVFControlSessionIdentifier::GVFControlSessionIdentifier()
    : mGroupIdentifier(GVFControlGroupIdentifier::make(ovk_zerosUUID(), 0))
{
}

std::shared_ptr<const GVFControlSessionIdentifier> GVFControlSessionIdentifier::make(
    std::shared_ptr<const GVFControlGroupIdentifier> groupIdentifier, std::uint32_t leaderIPAddress)
{
    if (!groupIdentifier) return nullptr;
    auto identifier = std::make_shared<GVFControlSessionIdentifier>();
    identifier->mGroupIdentifier = std::move(groupIdentifier);
    identifier->mLeaderIPAddress = leaderIPAddress;
    return identifier;
}

std::shared_ptr<const GVFControlSessionIdentifier> GVFControlSessionIdentifier::fromString(std::string_view text)
{
    std::size_t at = text.find('@');
    auto group = GVFControlGroupIdentifier::fromString(text.substr(0, at));
    if (!group) return nullptr;
    if (at == std::string_view::npos) return make(std::move(group), 0);
    auto address = parseDottedIPv4Address(text.substr(at + 1));
    if (!address) return nullptr;
    return make(std::move(group), *address);
}

std::string GVFControlSessionIdentifier::dottedIPv4Address(std::uint32_t networkOrderAddress)
{
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), &networkOrderAddress, sizeof networkOrderAddress);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

std::string GVFControlSessionIdentifier::stringValue() const
{
    return mGroupIdentifier->stringValue() + "@" + leaderIPAddressString();
}

std::string GVFControlSessionIdentifier::description() const
{
    return "<" + std::string(kClassName) + ": " + stringValue() + ">";
}

bool GVFControlSessionIdentifier::decode(const Value::Dictionary& dictionary, ErrorPtr* error)
{
    std::shared_ptr<const GVFControlGroupIdentifier> previous = mGroupIdentifier;
    if (Codable::decode(dictionary, error)) {
        if (mGroupIdentifier && dictionary.contains("groupIdentifier")) return true;
        setError(error, codable::makeError(kClassName, "groupIdentifier", {kCodingErrorWrongKind, {}, "expected a GVFControlGroupIdentifier"}));
    }
    // Even a refused decode leaves the session with a class (a null one may have been read before a
    // later field failed).
    if (!mGroupIdentifier) mGroupIdentifier = std::move(previous);
    return false;
}
