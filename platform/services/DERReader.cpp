/*
 * Splits DER into elements without copying: contents point into the caller's bytes, which must
 * outlive them.
 */
#include "platform/services/DERReader.h"

std::optional<DERElement> DERReader::takeElement(std::span<const std::uint8_t>& bytes)
{
    if (bytes.size() < 2 || (bytes[0] & 0x1f) == 0x1f) return std::nullopt;
    const std::uint8_t tag = bytes[0];
    std::size_t at = 1;
    std::size_t length = bytes[at++];
    if (length == 0x80) return std::nullopt;  // indefinite
    // Long form: the low seven bits count the length bytes, so 82 01 00 gives 1 << 8 | 0 = 256.
    if (length > 0x80) {
        const std::size_t count = length & 0x7f;
        if (count > sizeof(std::size_t) || count > bytes.size() - at) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[at++];
    }
    if (length > bytes.size() - at) return std::nullopt;
    DERElement element{tag, bytes.subspan(at, length)};
    // Moved on only after every check has passed, so a failed read leaves the caller's span as it
    // was.
    bytes = bytes.subspan(at + length);
    return element;
}

std::optional<DERElement> DERReader::onlyElement(std::span<const std::uint8_t> bytes, std::uint8_t tag)
{
    std::optional<DERElement> element = takeElement(bytes);
    if (!element || element->tag != tag || !bytes.empty()) return std::nullopt;
    return element;
}
