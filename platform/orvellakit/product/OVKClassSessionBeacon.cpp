/*
 * Translates between a 32-byte datagram and the beacon struct. parse settles size, magic and
 * version before it reads a field, then refuses values that do not fit the beacon's kind; encode
 * writes the same offsets without checking them.
 */
#include "platform/orvellakit/product/OVKClassSessionBeacon.h"

#include <algorithm>

namespace {

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // High byte first: B0 9B gives 0xB09B, which is 45211.
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void write16(std::array<std::uint8_t, OVKClassSessionBeacon::kSize>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::optional<OVKClassSessionBeacon> refuse(OVKClassSessionBeacon::Refusal why, OVKClassSessionBeacon::Refusal* refusal)
{
    // The reason is optional for the caller, and it is left untouched when parsing succeeds.
    if (refusal) *refusal = why;
    return std::nullopt;
}

}  // namespace

std::optional<OVKClassSessionBeacon> OVKClassSessionBeacon::parse(std::span<const std::uint8_t> datagram, Refusal* refusal)
{
    // Size comes first because the fixed indexes below need all 32 bytes: 33 bytes are oversized
    // whatever they hold, 31 are malformed.
    if (datagram.size() > kSize) return refuse(Refusal::Oversized, refusal);
    if (datagram.size() < kSize || !std::equal(kMagic.begin(), kMagic.end(), datagram.begin())) return refuse(Refusal::Malformed, refusal);
    if (datagram[4] != kVersion) return refuse(Refusal::UnknownVersion, refusal);

    OVKClassSessionBeacon beacon;
    const std::uint8_t kind = datagram[5];
    if (kind != static_cast<std::uint8_t>(Kind::ClassSession) && kind != static_cast<std::uint8_t>(Kind::InvitationSession))
        return refuse(Refusal::Malformed, refusal);
    beacon.kind = static_cast<Kind>(kind);
    beacon.flags = read16(datagram, 6);
    // Kept in network order: the bytes as they stand.
    std::copy_n(datagram.begin() + 8, 4, reinterpret_cast<std::uint8_t*>(&beacon.address));
    beacon.port = read16(datagram, 12);
    beacon.groupID = read16(datagram, 14);
    UUID::Bytes organization{};
    std::copy_n(datagram.begin() + 16, 16, organization.begin());
    beacon.organizationUUID = UUID(organization);

    const std::uint8_t firstOctet = datagram[8];
    // 0 and 0xFFFFFFFF read the same in either byte order, so the address needs no conversion; the
    // multicast range 224 to 239 is tested on the raw first octet instead.
    const bool unusableAddress = beacon.address == 0 || beacon.address == 0xFFFFFFFFu || (firstOctet >= 224 && firstOctet <= 239);
    if (unusableAddress || beacon.port == 0) return refuse(Refusal::Malformed, refusal);
    const bool zeroOrganization = beacon.organizationUUID == UUID();
    // The condition says when to refuse: a class session without an organization, or an invitation
    // session with an organization or a class number. A class session may have class number 0.
    if (beacon.kind == Kind::ClassSession ? zeroOrganization : (!zeroOrganization || beacon.groupID != 0))
        return refuse(Refusal::Malformed, refusal);
    return beacon;
}

std::array<std::uint8_t, OVKClassSessionBeacon::kSize> OVKClassSessionBeacon::encode() const
{
    // Fields go out as they stand, so a default beacon, with address and port 0, encodes to bytes
    // that parse refuses.
    std::array<std::uint8_t, kSize> bytes{};
    std::copy(kMagic.begin(), kMagic.end(), bytes.begin());
    bytes[4] = kVersion;
    bytes[5] = static_cast<std::uint8_t>(kind);
    write16(bytes, 6, flags);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&address), 4, bytes.begin() + 8);
    write16(bytes, 12, port);
    write16(bytes, 14, groupID);
    std::copy(organizationUUID.bytes().begin(), organizationUUID.bytes().end(), bytes.begin() + 16);
    return bytes;
}
