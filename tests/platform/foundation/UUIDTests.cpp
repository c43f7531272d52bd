/*
 * Pins down the text and byte forms of UUID: hyphenated hex parses in either letter case, prints
 * in upper case, and random values carry the version and variant bits.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <set>

TEST(UUIDTests, StringFormRoundTripsInUpperCase)
{
    auto parsed = UUID::fromString("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF");
    EXPECT_EQ(UUID::fromString(parsed->string()), parsed);
}

TEST(UUIDTests, MalformedStringsAreRefused)
{
    // Each text breaks one rule: empty, no hyphens, a digit short, a digit long, an underscore for
    // a hyphen, a non-hex letter, a space as last digit.
    for (const char* text : {"", "0F1E2D3C4B5A49788695A4B3C2D1E0FF", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F",
                             "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FFF", "0F1E2D3C-4B5A-4978-8695_A4B3C2D1E0FF",
                             "GF1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F "}) {
        EXPECT_FALSE(UUID::fromString(text)) << text;
    }
}

TEST(UUIDTests, RandomIdentifiersAreVersionFourAndDistinct)
{
    std::set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID uuid = UUID::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        // The variant is the top two bits of byte 8, binary 10, hence 2.
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(UUID().isZero());
    EXPECT_EQ(UUID().string(), "00000000-0000-0000-0000-000000000000");
}
