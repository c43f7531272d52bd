#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/foundation/UUID.h"

// What a teacher's device advertises in one datagram (docs/discovery.md): a class session (its
// organization, class number, the teacher's address and port, flags) or an invitation session (the
// teacher's address and port). Fixed size, big-endian:
//
//   0  4  magic "OVKB"          12  2  port (not 0)
//   4  1  version (1)           14  2  class number (0 for an invitation session)
//   5  1  kind (1 class, 2 invitation)
//   6  2  flags (2 = idle)      16 16  organization UUID (zeros for an invitation session)
//   8  4  teacher IPv4 address (not 0.0.0.0, multicast or broadcast)
struct OVKClassSessionBeacon {
    enum class Kind : std::uint8_t { ClassSession = 1, InvitationSession = 2 };
    enum class Refusal { Malformed, Oversized, UnknownVersion };

    static constexpr std::size_t kSize = 32;
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::array<std::uint8_t, 4> kMagic{'O', 'V', 'K', 'B'};

    Kind kind = Kind::ClassSession;
    std::uint16_t flags = 0;
    // Network byte order, as GVFControlSessionIdentifier keeps it.
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::uint16_t groupID = 0;
    UUID organizationUUID;

    // The beacon one datagram holds; nothing for anything else, with why in `refusal`.
    static std::optional<OVKClassSessionBeacon> parse(std::span<const std::uint8_t> datagram, Refusal* refusal = nullptr);
    std::array<std::uint8_t, kSize> encode() const;
};
