#include "platform/foundation/HexString.h"

std::string hexString(std::span<const std::uint8_t> bytes, bool upperCase)
{
    static constexpr char kLowerDigits[] = "0123456789abcdef";
    static constexpr char kUpperDigits[] = "0123456789ABCDEF";
    const char* digits = upperCase ? kUpperDigits : kLowerDigits;
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}
