/*
 * Checks two string helpers: a lookup that gives back the English text it is passed, and a
 * formatter that replaces placeholders from a list of strings, driven by a table of cases.
 */
#include "platform/orvellakit/product/OVKStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(OVKStringsTests, LookUpAnswersTheEnglishWording)
{
    EXPECT_EQ(OVKLocalizedString("Teacher"), "Teacher");
    EXPECT_EQ(OVKLocalizedString("Allow %@ to open “%@”?", "Alternate2"), "Allow %@ to open “%@”?");
    EXPECT_EQ(OVKLocalizedString(""), "");
}

TEST(OVKStringsTests, FormatFillsPlaceholdersInOrder)
{
    // The initializer_list does not own its strings. The array behind it lives as long as `cases`
    // only because the rows are brace-initialised in place; a Case returned from a helper would
    // dangle.
    struct Case {
        std::string_view format;
        std::initializer_list<std::string_view> arguments;
        std::string_view expected;
    };
    const Case cases[] = {
        {"%@ wants to open an app on your Tabrix", {"Ms. Okafor"}, "Ms. Okafor wants to open an app on your Tabrix"},
        {"Allow %@ to open “%@” in %@?", {"Mr. Diaz", "Fractions", "Readora"}, "Allow Mr. Diaz to open “Fractions” in Readora?"},
        {"%ld of %lu, %d%%, %i, %lld, %zu", {"1", "2", "50", "3", "4", "5"}, "1 of 2, 50%, 3, 4, 5"},
        // Arguments are copied as they stand, placeholders in them included.
        {"Join %@?", {"%@ 100%"}, "Join %@ 100%?"},
        // A placeholder without an argument stays as written.
        {"Allow %@ to open “%@”?", {"Mr. Diaz"}, "Allow Mr. Diaz to open “%@”?"},
        {"%@ and %ld", {}, "%@ and %ld"},
        // Extra arguments are ignored; other "%" sequences are kept.
        {"No placeholders", {"unused"}, "No placeholders"},
        {"100% sure %s %x %", {"a"}, "100% sure %s %x %"},
        {"%", {}, "%"},
        {"", {"a"}, ""},
        {"%%@", {"a"}, "%@"},
        {"%l", {"a"}, "%l"},
    };
    // In the row "%%@" the pair "%%" becomes "%" without using up "a", and the "@" after it is not
    // read again as part of a placeholder.
    for (const Case& c : cases) EXPECT_EQ(OVKFormat(c.format, c.arguments), c.expected) << c.format;
}

}  // namespace
