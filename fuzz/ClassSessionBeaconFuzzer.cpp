#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/orvellakit/product/OVKClassSessionBeacon.h"

// Datagrams as anyone on the local network could send them. Parsing must not crash; a beacon that
// parses came from exactly 32 bytes, names an address and port that can be dialled, and encodes
// back to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram(data, size);
    OVKClassSessionBeacon::Refusal refusal{};
    std::optional<OVKClassSessionBeacon> beacon = OVKClassSessionBeacon::parse(datagram, &refusal);
    if (!beacon) {
        if (size > OVKClassSessionBeacon::kSize && refusal != OVKClassSessionBeacon::Refusal::Oversized) std::abort();
        return 0;
    }
    if (size != OVKClassSessionBeacon::kSize || beacon->port == 0 || beacon->address == 0) std::abort();
    const auto bytes = beacon->encode();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != data[i]) std::abort();
    return 0;
}
