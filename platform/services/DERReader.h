#pragma once

#include <cstdint>
#include <optional>
#include <span>

// One DER element: its tag (one byte; the structures read here use no others) and its contents.
struct DERElement {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> contents;
};

// Reading the outline of DER structures without the crypto library, for what must be known of
// stored credentials before they are decoded (a certificate's expiry, whether a key has the
// shape of one). It checks lengths and tags only; decoding stays the crypto library's.
class DERReader final {
public:
    static constexpr std::uint8_t kInteger = 0x02;
    static constexpr std::uint8_t kBitString = 0x03;
    static constexpr std::uint8_t kOctetString = 0x04;
    static constexpr std::uint8_t kSequence = 0x30;
    static constexpr std::uint8_t kUTCTime = 0x17;
    static constexpr std::uint8_t kGeneralizedTime = 0x18;
    // [0] and [1], constructed.
    static constexpr std::uint8_t kContext0 = 0xa0;
    static constexpr std::uint8_t kContext1 = 0xa1;

    // The element at the front of `bytes`, which then starts after it; empty for anything but
    // one element with a one-byte tag and a definite length that fits.
    static std::optional<DERElement> takeElement(std::span<const std::uint8_t>& bytes);
    // The one element that `bytes` holds, with nothing after it, when it has `tag`.
    static std::optional<DERElement> onlyElement(std::span<const std::uint8_t> bytes, std::uint8_t tag);
};
