/*
 * Fills, parses, prints and hashes 16-byte identifiers. Parsing and printing share one layout, two
 * hexadecimal digits per byte with dashes at fixed places, so what string() writes fromString()
 * reads back to the same bytes.
 */
#include "platform/foundation/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

UUID UUID::random()
{
    Bytes bytes;
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, or be interrupted by a signal, so the loop
    // goes on from the first unfilled byte.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without a random source no identifier is safe to hand out.
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    // Only the top four bits are replaced here and the top two below; the rest stay random. A
    // drawn 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    return UUID(bytes);
}

static int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<UUID> UUID::fromString(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    Bytes bytes;
    std::size_t byte = 0;
    // The groups between dashes have even lengths, so a pair of digits never straddles a dash, and
    // the last pair sits at 34 and 35, which keeps text[i + 1] in range.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

bool UUID::isZero() const
{
    for (auto b : mBytes)
        if (b) return false;
    return true;
}

std::string UUID::string() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(36, '-');
    char* out = text.data();
    for (std::size_t i = 0; i < mBytes.size(); ++i) {
        // The text starts as 36 dashes, so stepping over a position leaves its dash in place.
        if (i == 4 || i == 6 || i == 8 || i == 10) ++out;  // past a dash
        *out++ = kDigits[mBytes[i] >> 4];
        *out++ = kDigits[mBytes[i] & 0x0F];
    }
    return text;
}

std::size_t std::hash<UUID>::operator()(const UUID& uuid) const noexcept
{
    std::uint64_t high, low;
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    // Multiplying one half first keeps identifiers with two equal halves from all cancelling to
    // zero in the XOR.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ull));
}
