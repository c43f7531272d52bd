/*
 * Checks that bytes become hexadecimal text, two digits each and in input order, in lower case
 * unless upper case is asked for.
 */
#include "platform/foundation/HexString.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

TEST(HexStringTests, EveryByteBecomesTwoDigitsInOrder)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{0x00}, "00", "00"},
        {{0x0f, 0xf0}, "0ff0", "0FF0"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef", "0123456789ABCDEF"},
        {{0xff, 0x00, 0x7f, 0x80}, "ff007f80", "FF007F80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexString(c.bytes), c.lower);
        EXPECT_EQ(hexString(c.bytes, true), c.upper);
    }

    // All 256 values, each with its own two digits.
    std::array<std::uint8_t, 256> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    std::string text = hexString(all);
    ASSERT_EQ(text.size(), 512u);
    // Value i stands at characters 2i and 2i + 1: 171 is "ab" at 342 and parses back to 171. A
    // lost leading zero would already change the total length of 512.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(std::stoul(text.substr(2 * i, 2), nullptr, 16), i) << i;
}
