#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

// A teacher's session of a class: the class and the leader's IPv4 address, which together are
// enough to reach the session without its beacon. Immutable once made.
//
// String form: the class's string form, "@" and the address in dotted decimal, e.g.
// "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:12@192.168.1.20". A class's string form alone also
// reads as a session identifier, with the address 0.0.0.0: local clients name their class that way.
class GVFControlSessionIdentifier final : public Codable<GVFControlSessionIdentifier> {
public:
    static constexpr std::string_view kClassName = "GVFControlSessionIdentifier";

    // The empty instance the class registry makes for decoding: the zero class, address 0.
    GVFControlSessionIdentifier();

    // `leaderIPAddress` in network byte order. nullptr without a class.
    static std::shared_ptr<const GVFControlSessionIdentifier> make(std::shared_ptr<const GVFControlGroupIdentifier> groupIdentifier,
                                                                   std::uint32_t leaderIPAddress);
    // "<class>@<a.b.c.d>" or "<class>": the class as GVFControlGroupIdentifier::fromString reads
    // it, the address as four decimal numbers 0-255 without leading zeros. nullptr otherwise.
    static std::shared_ptr<const GVFControlSessionIdentifier> fromString(std::string_view text);

    // "a.b.c.d" of an address in network byte order.
    static std::string dottedIPv4Address(std::uint32_t networkOrderAddress);

    // Never nullptr.
    const std::shared_ptr<const GVFControlGroupIdentifier>& groupIdentifier() const { return mGroupIdentifier; }
    // Network byte order.
    std::uint32_t leaderIPAddress() const { return mLeaderIPAddress; }
    std::string leaderIPAddressString() const { return dottedIPv4Address(mLeaderIPAddress); }
    std::string stringValue() const;

    // "<GVFControlSessionIdentifier: <string form>>"
    std::string description() const override;
    // The class is required.
    bool decode(const Value::Dictionary& dictionary, ErrorPtr* error) override;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("groupIdentifier", &GVFControlSessionIdentifier::mGroupIdentifier),
                                              field("leaderIPAddress", &GVFControlSessionIdentifier::mLeaderIPAddress)};
        return fields;
    }

private:
    std::shared_ptr<const GVFControlGroupIdentifier> mGroupIdentifier;
    std::uint32_t mLeaderIPAddress = 0;
};
