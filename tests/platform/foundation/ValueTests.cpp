/*
 * Fixes the contract of Value, a variant over ten kinds: which accessor answers for which kind,
 * when two values are equal, and how each prints. Most of it is table driven, and several tests
 * lean on the numeric order of Value::Kind by casting an index to a kind. The UTF-8 validator is
 * covered at the end with sequences on both sides of each limit.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/Error.h"

namespace {

// One value of every kind, in Kind order.
std::vector<Value> oneOfEachKind()
{
    // The position in this list is the numeric value of the kind. A kind added to the enum has to
    // be added here at the same place, or the casts from index to Kind no longer match.
    return {
        Value::null(),
        Value(true),
        Value(42),
        Value(2.5),
        Value("text"),
        Value(Value::Data{1, 2, 3}),
        Value::date(10),
        Value(Value::Array{Value(1)}),
        Value(Value::Dictionary{{"k", Value(1)}}),
        Value(Error::make("Domain", 1)),
    };
}

TEST(ValueTests, EachKindAnswersOnlyItsOwnAccessor)
{
    const std::vector<Value> values = oneOfEachKind();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Value& value = values[i];
        const auto kind = static_cast<Value::Kind>(i);
        SCOPED_TRACE(std::string(Value::kindName(kind)));
        EXPECT_EQ(value.kind(), kind);
        EXPECT_EQ(value.boolean().has_value(), kind == Value::Kind::Boolean);
        EXPECT_EQ(value.integer().has_value(), kind == Value::Kind::Integer);
        EXPECT_EQ(value.real().has_value(), kind == Value::Kind::Real);
        // The one accessor that answers for two kinds. A boolean is not a number here, so
        // Value(true).number() is empty.
        EXPECT_EQ(value.number().has_value(), kind == Value::Kind::Integer || kind == Value::Kind::Real);
        EXPECT_EQ(value.string() != nullptr, kind == Value::Kind::String);
        EXPECT_EQ(value.data() != nullptr, kind == Value::Kind::Data);
        EXPECT_EQ(value.dateValue().has_value(), kind == Value::Kind::Date);
        EXPECT_EQ(value.array() != nullptr, kind == Value::Kind::Array);
        EXPECT_EQ(value.dictionary() != nullptr, kind == Value::Kind::Dictionary);
        EXPECT_EQ(value.object() != nullptr, kind == Value::Kind::Object);
        // The typed form answers because the sample object is an Error.
        EXPECT_EQ(value.objectAs<Error>() != nullptr, kind == Value::Kind::Object);
    }
    EXPECT_EQ(Value(true).boolean(), true);
    // The extreme integer comes back exactly; a detour through double would not hold for every
    // 64-bit value.
    EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).integer(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Value(7).number(), 7.0);
    EXPECT_EQ(Value(2.5).number(), 2.5);
    EXPECT_EQ(Value::date(10).dateValue()->secondsSinceReferenceDate, 10);
    EXPECT_TRUE(Value(ObjectPtr()).isNull()) << "a null object pointer makes the null value";
}

TEST(ValueTests, EqualityIsStrictByKind)
{
    const std::vector<Value> values = oneOfEachKind();
    // Each ordered pair is compared, so symmetry is covered too, and the diagonal compares each
    // value with itself.
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = 0; j < values.size(); ++j) EXPECT_EQ(values[i] == values[j], i == j) << i << " vs " << j;

    // Pairs that a loose comparison would call equal: true and 1, 1 and 1.0, a date and its
    // seconds, text and its bytes, two empty containers. The strictness reaches into arrays, and a
    // key holding null differs from a missing key.
    const std::pair<Value, Value> different[] = {
        {Value(true), Value(1)},
        {Value(false), Value(0)},
        {Value(1), Value(1.0)},
        {Value::date(5), Value(5.0)},
        {Value("ab"), Value(Value::Data{'a', 'b'})},
        {Value(Value::Array{}), Value(Value::Dictionary{})},
        {Value(Value::Array{Value(1)}), Value(Value::Array{Value(true)})},
        {Value(Value::Dictionary{{"a", Value::null()}}), Value(Value::Dictionary{})},
    };
    for (const auto& [a, b] : different) EXPECT_NE(a, b) << a.description() << " vs " << b.description();

    // Objects compare through isEqual, not by pointer.
    EXPECT_EQ(Value(Error::make("D", 3)), Value(Error::make("D", 3)));
    // Same domain but another code, so equality has to look at the content of the error.
    EXPECT_NE(Value(Error::make("D", 3)), Value(Error::make("D", 4)));
}

TEST(ValueTests, NullIsDistinctFromAbsent)
{
    // A key that holds null gives a pointer to a null value, while a missing key gives a null
    // pointer. Callers must test the pointer before they look at the value.
    const Value dictionary(Value::Dictionary{{"present", Value::null()}});
    const Value* present = dictionary.find("present");
    ASSERT_NE(present, nullptr);
    EXPECT_TRUE(present->isNull());
    EXPECT_EQ(dictionary.find("missing"), nullptr);
    EXPECT_EQ(Value(Value::Array{}).find("present"), nullptr) << "not a dictionary";
}

TEST(ValueTests, DescriptionIsReadable)
{
    const std::pair<Value, std::string> cases[] = {
        {Value::null(), "null"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(-7), "-7"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(1.5), "1.5"},
        {Value(2.0), "2.0"},
        {Value(1e300), "1e+300"},
        {Value(std::numeric_limits<double>::infinity()), "inf"},
        {Value("say \"hi\"\n\\ \x01 é"), "\"say \\\"hi\\\"\\n\\\\ \\u0001 é\""},
        {Value(std::string("bad \xC3 \xFF")), "\"bad \\xc3 \\xff\""},
        {Value(Value::Data(12)), "<data: 12 bytes>"},
        {Value(Value::Data(1)), "<data: 1 byte>"},
        {Value::date(0), "2001-01-01T00:00:00Z"},
        {Value::date(-Value::kReferenceDateUnixTime), "1970-01-01T00:00:00Z"},
        {Value::date(613917045.25), "2020-06-15T12:30:45.250Z"},
        {Value::date(-3187296000.0), "1900-01-01T00:00:00Z"},
        {Value::date(-0.5), "2000-12-31T23:59:59.500Z"},
        {Value::date(std::nan("")), "<date: nan s>"},
        {Value(Value::Array{}), "[]"},
        {Value(Value::Dictionary{}), "{}"},
        {Value(Value::Array{Value(1), Value("a"), Value(Value::Dictionary{{"k", Value(Value::Array{Value(false)})}})}),
         "[1, \"a\", {\"k\": [false]}]"},
        {Value(Value::Dictionary{{"b", Value(2)}, {"a", Value::null()}}), "{\"a\": null, \"b\": 2}"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.description(), expected);

    // An object prints through its own description, with nothing wrapped around it.
    EXPECT_EQ(Value(Error::make("D", 3)).description(), Error::make("D", 3)->description());
}

TEST(ValueTests, KindNamesAreDistinct)
{
    // Listed in Kind order, since the index is cast to the kind.
    const std::string_view expected[] = {"null", "boolean", "integer", "real", "string",
                                         "data", "date",    "array",   "dictionary", "object"};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(Value::kindName(static_cast<Value::Kind>(i)), expected[i]);
}

TEST(ValueTests, UTF8Validation)
{
    // The NUL case passes its length, 10, because a view built from the bare literal would stop
    // after "nul". Overlong forms spell a character in more bytes than it needs: C0 AF carries the
    // bits of 2F, a plain slash. F4 8F BF BF is the last code point, U+10FFFF, and F4 90 80 80
    // would be U+110000, one past it. Surrogates are refused at both ends of their range.
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"plain ASCII", true},
        {std::string_view("nul\0inside", 10), true},
        {"\xC3\xA9", true},                 // é
        {"\xE4\xB8\x96", true},             // 世
        {"\xF0\x9F\x98\x80", true},         // U+1F600
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
        {"\xEF\xBF\xBF", true},             // U+FFFF
        {"\x80", false},                    // lone continuation byte
        {"\xC3", false},                    // truncated
        {"\xE4\xB8", false},                // truncated
        {"\xC3\x28", false},                // bad continuation
        {"\xC0\xAF", false},                // overlong '/'
        {"\xE0\x80\xAF", false},            // overlong
        {"\xF0\x80\x80\xAF", false},        // overlong
        {"\xED\xA0\x80", false},            // surrogate U+D800
        {"\xED\xBF\xBF", false},            // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},    // five-byte form
        {"\xFF", false},
        {"ok\xC3\xA9then\xFE", false},
    };
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(isValidUTF8(bytes), valid) << testing::PrintToString(std::string(bytes));
}

} // namespace
