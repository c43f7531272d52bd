/*
 * Checks how classes that list their fields in codableFields() are encoded to dictionaries,
 * decoded, compared, hashed and described. A typical path is to fill an object, encode it, make an
 * empty instance by class name through ClassRegistry and decode the dictionary into it. Failures
 * are followed through the ErrorPtr slot, whose error names the class and the path of the
 * offending value. The record class covers a wide range of field types, and the membership class
 * covers UUIDs. Both must be registered before decodeByName can make them.
 */
#include "platform/foundation/Codable.h"

#include <cctype>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"

namespace {

// A small nested object. It is not registered here: inside a record it travels as an object held
// by a Value, so decoding a record needs no lookup by its name.
class CodableTestItem : public Codable<CodableTestItem> {
public:
    static constexpr std::string_view kClassName = "CodableTestItem";
    std::string name;
    std::int64_t rank = 0;

    static std::shared_ptr<CodableTestItem> make(std::string name, std::int64_t rank)
    {
        auto item = std::make_shared<CodableTestItem>();
        item->name = std::move(name);
        item->rank = rank;
        return item;
    }
    static const auto& codableFields()
    {
        // The table pairs each key with a member pointer. The keys are what encode() writes and
        // decode() looks up, and their order is the order in description().
        static constexpr CodableFields fields{field("name", &CodableTestItem::name), field("rank", &CodableTestItem::rank)};
        return fields;
    }
};

// The same fields under another class.
class CodableTestOtherItem : public Codable<CodableTestOtherItem> {
public:
    static constexpr std::string_view kClassName = "CodableTestOtherItem";
    std::string name;
    std::int64_t rank = 0;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("name", &CodableTestOtherItem::name), field("rank", &CodableTestOtherItem::rank)};
        return fields;
    }
};

// Has one member for each kind of field under test: plain values, optionals, containers, and
// pointers to objects. A new member needs an entry in codableFields(), a value in fullRecord() and
// a change in the equality test, or its coding goes unchecked.
class CodableTestRecord : public Codable<CodableTestRecord> {
public:
    static constexpr std::string_view kClassName = "CodableTestRecord";
    bool flag = false;
    std::int32_t small = 0;
    std::uint64_t bits = 0;
    double ratio = 0;
    std::string title;
    Value::Data blob;
    Value::Date when;
    Value extra;
    std::optional<std::string> passcode;
    // Has three states: no value, a value that is null, and a value that is something else. The
    // first is left out when encoding, while the second is written as null.
    std::optional<Value> userSource;
    std::vector<std::string> tags;
    std::map<std::string, std::int64_t> counts;
    std::shared_ptr<const CodableTestItem> item;
    std::vector<std::shared_ptr<const CodableTestItem>> items;
    // Unlike the other item pointers, these are not const, which lets the equality test alter an
    // item in place.
    std::map<std::string, std::shared_ptr<CodableTestItem>> itemsByName;
    // Takes any Object, not just one particular class; fullRecord() puts an Error here.
    std::shared_ptr<const Object> anything;

    static const auto& codableFields()
    {
        // Marking passcode with secretField affects description() only. The value is still
        // encoded, compared and hashed like the others.
        static constexpr CodableFields fields{
            field("flag", &CodableTestRecord::flag),
            field("small", &CodableTestRecord::small),
            field("bits", &CodableTestRecord::bits),
            field("ratio", &CodableTestRecord::ratio),
            field("title", &CodableTestRecord::title),
            field("blob", &CodableTestRecord::blob),
            field("when", &CodableTestRecord::when),
            field("extra", &CodableTestRecord::extra),
            secretField("passcode", &CodableTestRecord::passcode),
            field("userSource", &CodableTestRecord::userSource),
            field("tags", &CodableTestRecord::tags),
            field("counts", &CodableTestRecord::counts),
            field("item", &CodableTestRecord::item),
            field("items", &CodableTestRecord::items),
            field("itemsByName", &CodableTestRecord::itemsByName),
            field("anything", &CodableTestRecord::anything),
        };
        return fields;
    }
};

// Declares no codableFields(), so it exercises what Codable does for a class that has none.
class CodableTestEmpty : public Codable<CodableTestEmpty> {
public:
    static constexpr std::string_view kClassName = "CodableTestEmpty";
};

class CodableTestMembership : public Codable<CodableTestMembership> {
public:
    static constexpr std::string_view kClassName = "CodableTestMembership";
    UUID organization;
    std::optional<UUID> previousOrganization;
    std::vector<UUID> members;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("organization", &CodableTestMembership::organization),
                                              field("previousOrganization", &CodableTestMembership::previousOrganization),
                                              field("members", &CodableTestMembership::members)};
        return fields;
    }
};

// decodeByName() finds these three classes through the shared registry. The registration objects
// have static lifetime and are in place before the tests start.
const ClassRegistration<CodableTestRecord> recordRegistration;
const ClassRegistration<CodableTestEmpty> emptyRegistration;
const ClassRegistration<CodableTestMembership> membershipRegistration;

// Contains the letters A to F, so turning it to lower case really changes the string.
constexpr std::string_view kOrganizationString = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";
constexpr std::string_view kMemberString = "00000000-0000-4000-8000-00000000000A";

// Builds a new record with new nested objects on each call, so two results are equal in content
// but share no item. No member keeps its default, which makes a field lost on the way show up as a
// difference.
std::shared_ptr<CodableTestRecord> fullRecord()
{
    auto record = std::make_shared<CodableTestRecord>();
    record->flag = true;
    record->small = -42;
    // 2^64 - 2 lies above the signed 64-bit range and is not exactly representable as a double, so
    // a detour through either type would fail to bring it back.
    record->bits = std::numeric_limits<std::uint64_t>::max() - 1;
    record->ratio = 0.75;
    record->title = "Chemistry \"B\"";
    record->blob = {1, 2, 3};
    record->when = Value::Date{700000000.5};
    record->extra = Value(Value::Array{Value(1), Value("two"), Value()});
    record->passcode = "1234";
    // An engaged optional that holds null, not an empty optional.
    record->userSource = Value();
    record->tags = {"a", "b"};
    record->counts = {{"x", 1}, {"y", -2}};
    record->item = CodableTestItem::make("first", 1);
    record->items = {CodableTestItem::make("second", 2), CodableTestItem::make("third", 3)};
    record->itemsByName = {{"fourth", CodableTestItem::make("fourth", 4)}};
    record->anything = Error::make("Test", 9);
    return record;
}

// What the wire coder does: make an empty instance by class name, then fill it.
std::shared_ptr<CodableObject> decodeByName(std::string_view name, const Value::Dictionary& dictionary, ErrorPtr* error)
{
    // The cast yields null both for an unknown name and for a class that is not codable. In those
    // cases the error slot stays untouched; it is only handed to decode(). An object whose
    // decoding failed is dropped, so a caller never sees a half-filled one.
    auto object = std::dynamic_pointer_cast<CodableObject>(ClassRegistry::shared().make(name));
    if (!object || !object->decode(dictionary, error)) return nullptr;
    return object;
}

}  // namespace

TEST(CodableTests, EveryFieldTypeRoundTripsThroughTheRegistry)
{
    auto record = fullRecord();
    Value::Dictionary encoded = record->encode();

    // All 16 fields appear because fullRecord() leaves no optional or pointer empty; an empty one
    // would be missing from the dictionary.
    EXPECT_EQ(encoded.size(), 16u);
    EXPECT_EQ(*encoded.at("passcode").string(), "1234") << "secret fields still travel";
    EXPECT_TRUE(encoded.at("userSource").isNull()) << "a null optional Value is a value";
    EXPECT_TRUE(encoded.at("item").isObject()) << "objects stay objects for the wire coder";
    EXPECT_TRUE(encoded.at("items").array()->at(1).isObject());
    EXPECT_TRUE(encoded.at("itemsByName").dictionary()->at("fourth").isObject());
    EXPECT_EQ(encoded.at("counts"), Value(Value::Dictionary{{"x", Value(1)}, {"y", Value(-2)}}));
    EXPECT_TRUE(encoded.at("when").isDate());

    ErrorPtr error;
    auto decoded = std::dynamic_pointer_cast<CodableTestRecord>(decodeByName("CodableTestRecord", encoded, &error));
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    EXPECT_EQ(error, nullptr);
    // Guards against a comparison of the record with itself, which would make the equality checks
    // below meaningless.
    EXPECT_NE(decoded, record);
    EXPECT_TRUE(decoded->isEqual(*record));
    EXPECT_TRUE(record->isEqual(*decoded));
    EXPECT_EQ(decoded->hash(), record->hash());
    // Encoding again must give the same dictionary, so a round trip neither adds nor drops keys.
    EXPECT_EQ(decoded->encode(), encoded);
    EXPECT_EQ(decoded->bits, record->bits);
    EXPECT_EQ(decoded->small, -42);
    ASSERT_TRUE(decoded->userSource.has_value());
    EXPECT_TRUE(decoded->userSource->isNull());
    ASSERT_NE(decoded->item, nullptr);
    EXPECT_EQ(decoded->item->name, "first");
    ASSERT_NE(std::dynamic_pointer_cast<const Error>(decoded->anything), nullptr);
}

TEST(CodableTests, AClassWithoutFieldsCodesAsAnEmptyDictionary)
{
    CodableTestEmpty empty;
    EXPECT_TRUE(empty.encode().empty());
    EXPECT_EQ(empty.description(), "<CodableTestEmpty>");
    ErrorPtr error;
    // The class has no field to match the key "anything", and decoding succeeds all the same.
    auto decoded = decodeByName("CodableTestEmpty", {{"anything", Value(1)}}, &error);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(empty));
    EXPECT_EQ(decoded->hash(), empty.hash());
    EXPECT_FALSE(decoded->isEqual(CodableTestItem()));
}

TEST(CodableTests, AbsentNullAndUnknownKeys)
{
    // Empty optionals and null pointers are left out, whereas an empty string and an empty vector
    // are values and keep their keys.
    CodableTestRecord empty;
    Value::Dictionary encoded = empty.encode();
    for (const char* key : {"passcode", "userSource", "item", "anything"})
        EXPECT_FALSE(encoded.contains(key)) << key << " is empty and must be left out";
    EXPECT_TRUE(encoded.contains("title"));
    EXPECT_TRUE(encoded.contains("tags"));

    // Absent keys keep what the object has; unknown keys are ignored.
    auto record = fullRecord();
    // decode() works on an object that already has contents and changes only what the dictionary
    // mentions. Passing a null error slot is allowed.
    ASSERT_TRUE(record->decode({{"title", Value("New")}, {"noSuchField", Value(1)}}, nullptr));
    EXPECT_EQ(record->title, "New");
    EXPECT_EQ(record->passcode, "1234");
    EXPECT_EQ(record->small, -42);

    // Null empties optionals and pointers, but an optional Value holds it.
    ASSERT_TRUE(record->decode({{"passcode", Value()}, {"item", Value()}, {"userSource", Value()}, {"extra", Value()}}, nullptr));
    EXPECT_FALSE(record->passcode.has_value());
    EXPECT_EQ(record->item, nullptr);
    ASSERT_TRUE(record->userSource.has_value());
    EXPECT_TRUE(record->userSource->isNull());
    EXPECT_TRUE(record->extra.isNull());

    // Each kind is the field's own: a string where an optional Value is expected is kept as is.
    ASSERT_TRUE(record->decode({{"userSource", Value("contacts")}}, nullptr));
    EXPECT_EQ(record->userSource, Value("contacts"));
}

// Each case sends one bad value into a newly made record. keyPath is the expected position: an
// array element adds its index, as in "tags[1]", and a dictionary entry adds its key, as in
// "counts.x".
TEST(CodableTests, AValueOfTheWrongKindNamesTheClassAndTheField)
{
    // Has the same field names and types as CodableTestItem, so a refusal can only come from the
    // class check.
    auto otherClass = std::make_shared<CodableTestOtherItem>();
    struct Case {
        const char* key;
        Value value;
        const char* keyPath;
        std::int64_t code;
    };
    // Numbers are not converted between kinds: the integer 1 is neither a bool nor a double, and
    // 3.0 is not a date. An integer that does not fit is a separate error: 2^40 is the right kind
    // for small but exceeds the 32-bit maximum of 2^31 - 1. A dictionary with an item's fields
    // does not stand in for the item, since nested objects are expected as objects.
    const Case cases[] = {
        {"flag", Value(1), "flag", kCodingErrorWrongKind},
        {"small", Value(std::int64_t{1} << 40), "small", kCodingErrorOutOfRange},
        {"ratio", Value(1), "ratio", kCodingErrorWrongKind},
        {"title", Value(), "title", kCodingErrorWrongKind},
        {"blob", Value("bytes"), "blob", kCodingErrorWrongKind},
        {"when", Value(3.0), "when", kCodingErrorWrongKind},
        {"passcode", Value(1234), "passcode", kCodingErrorWrongKind},
        {"tags", Value(Value::Array{Value("a"), Value(2)}), "tags[1]", kCodingErrorWrongKind},
        {"counts", Value(Value::Dictionary{{"x", Value("one")}}), "counts.x", kCodingErrorWrongKind},
        {"item", Value(Value::Dictionary{{"name", Value("first")}}), "item", kCodingErrorWrongKind},
        {"item", Value(otherClass), "item", kCodingErrorWrongKind},
        {"items", Value(Value::Array{Value(CodableTestItem::make("a", 1)), Value(Error::make("Test", 1))}), "items[1]",
         kCodingErrorWrongKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyPath);
        ErrorPtr error;
        EXPECT_EQ(decodeByName("CodableTestRecord", {{c.key, c.value}}, &error), nullptr);
        // Stops here on a null error, because the checks below dereference it.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), kCodingErrorDomain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(*error->userInfoValue(kCodingClassNameKey), Value("CodableTestRecord"));
        EXPECT_EQ(*error->userInfoValue(kCodingKeyPathKey), Value(c.keyPath));
        // The colon after the path makes the match exact at its end, so a message that stops at
        // "tags" does not pass for "tags[1]".
        EXPECT_NE(error->localizedDescription().find(std::string("CodableTestRecord.") + c.keyPath + ":"), std::string::npos)
            << error->localizedDescription();
    }
    CodableTestRecord record;
    EXPECT_FALSE(record.decode({{"flag", Value("yes")}}, nullptr)) << "an absent error slot is fine";
}

TEST(CodableTests, DescriptionListsFieldsAndHidesSecrets)
{
    // Quotes inside a string are escaped, which keeps the end of a value recognizable.
    EXPECT_EQ(CodableTestItem::make("a \"b\"", 3)->description(), "<CodableTestItem: name = \"a \\\"b\\\"\", rank = 3>");

    auto record = fullRecord();
    std::string description = record->description();
    // The secret must be absent from the whole text, not merely replaced at its own field.
    EXPECT_EQ(description.find("1234"), std::string::npos) << description;
    EXPECT_NE(description.find("passcode = <redacted>"), std::string::npos) << description;
    for (const char* part : {"<CodableTestRecord: flag = true, small = -42, ", "title = \"Chemistry \\\"B\\\"\"",
                             "blob = <data: 3 bytes>", "ratio = 0.75", "tags = [\"a\", \"b\"]", "counts = {\"x\": 1, \"y\": -2}",
                             "item = <CodableTestItem: name = \"first\", rank = 1>", "itemsByName = {\"fourth\": <CodableTestItem: "})
        EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
    // A null pointer is still listed, as "none", although encode() leaves its key out.
    CodableTestRecord empty;
    EXPECT_NE(empty.description().find("item = none"), std::string::npos) << empty.description();
}

TEST(CodableTests, EqualityAndHashCoverEveryField)
{
    auto base = fullRecord();
    auto same = fullRecord();
    // The two items must be different objects, otherwise equality by pointer would be enough to
    // pass the next check.
    ASSERT_NE(base->item, same->item);
    EXPECT_TRUE(base->isEqual(*same)) << "nested objects compare by their fields";
    EXPECT_EQ(base->hash(), same->hash());

    // Each entry alters one field of a fresh record, so a field skipped by isEqual() or hash() is
    // caught by its own entry. There are 17 changes for 16 fields, because item is both replaced
    // by an unequal object and set to null.
    const std::vector<std::function<void(CodableTestRecord&)>> changes = {
        [](auto& r) { r.flag = false; },
        [](auto& r) { r.small = 42; },
        [](auto& r) { r.bits = 1; },
        [](auto& r) { r.ratio = 0.5; },
        [](auto& r) { r.title = "Physics"; },
        [](auto& r) { r.blob.push_back(4); },
        [](auto& r) { r.when.secondsSinceReferenceDate += 1; },
        [](auto& r) { r.extra = Value(Value::Array{Value(1), Value("two")}); },
        [](auto& r) { r.passcode = "4321"; },
        [](auto& r) { r.userSource.reset(); },
        [](auto& r) { r.tags.pop_back(); },
        [](auto& r) { r.counts["x"] = 2; },
        [](auto& r) { r.item = CodableTestItem::make("first", 2); },
        [](auto& r) { r.item = nullptr; },
        [](auto& r) { r.items.pop_back(); },
        [](auto& r) { r.itemsByName["fourth"]->rank = 5; },
        [](auto& r) { r.anything = Error::make("Test", 10); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Starting afresh keeps the changes from adding up. Altering the item in itemsByName is
        // harmless to base, as each fullRecord() has its own items.
        auto changed = fullRecord();
        changes[i](*changed);
        // Compared in both directions, since a null or shorter side could be handled differently
        // on the left and on the right.
        EXPECT_FALSE(base->isEqual(*changed));
        EXPECT_FALSE(changed->isEqual(*base));
        // Equality alone does not require hashes to differ, but for these fixed values a matching
        // hash would suggest that the changed field was left out of it.
        EXPECT_NE(base->hash(), changed->hash());
    }

    // Same name and rank on both sides, so the class alone makes the difference.
    auto item = CodableTestItem::make("x", 1);
    CodableTestOtherItem other;
    other.name = "x";
    other.rank = 1;
    EXPECT_FALSE(item->isEqual(other)) << "another class is never equal";
    EXPECT_TRUE(Value(item) == Value(CodableTestItem::make("x", 1))) << "Values holding equal objects are equal";
}

TEST(CodableTests, UUIDFieldsTravelAsUpperCaseStrings)
{
    CodableTestMembership membership;
    membership.organization = *UUID::fromString(kOrganizationString);
    // A default-constructed UUID is a value like any other: it is written as a string of zeros,
    // not left out or turned into null.
    membership.members = {*UUID::fromString(kMemberString), UUID()};
    Value::Dictionary encoded = membership.encode();
    EXPECT_EQ(encoded.at("organization"), Value(kOrganizationString));
    EXPECT_FALSE(encoded.contains("previousOrganization")) << "an empty optional is left out";
    EXPECT_EQ(encoded.at("members"), Value(Value::Array{Value(kMemberString), Value("00000000-0000-0000-0000-000000000000")}));

    ErrorPtr error;
    auto decoded = std::dynamic_pointer_cast<CodableTestMembership>(decodeByName("CodableTestMembership", encoded, &error));
    ASSERT_NE(decoded, nullptr) << (error ? error->description() : "");
    EXPECT_TRUE(decoded->isEqual(membership));
    EXPECT_EQ(decoded->hash(), membership.hash());
    EXPECT_EQ(decoded->encode(), encoded);

    // Either case reads, and reads back as the one upper-case spelling.
    std::string lower(kOrganizationString);
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values other than EOF, and char may be signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Decodes into the existing object, so members, absent from this dictionary, stay as they
    // were. The later inequality with membership therefore comes from previousOrganization alone.
    ASSERT_TRUE(decoded->decode({{"organization", Value(lower)}, {"previousOrganization", Value(kMemberString)}}, &error));
    EXPECT_EQ(decoded->organization, membership.organization);
    EXPECT_EQ(decoded->previousOrganization, UUID::fromString(kMemberString));
    EXPECT_EQ(decoded->encode().at("organization"), Value(kOrganizationString));
    EXPECT_FALSE(decoded->isEqual(membership));
    EXPECT_NE(decoded->hash(), membership.hash());
    ASSERT_TRUE(decoded->decode({{"previousOrganization", Value()}}, &error));
    EXPECT_FALSE(decoded->previousOrganization.has_value()) << "null empties an optional UUID";

    // UUIDs are shown without quotes, unlike strings, also inside an array.
    EXPECT_EQ(membership.description(), "<CodableTestMembership: organization = " + std::string(kOrganizationString) +
                                            ", previousOrganization = none, members = [" + std::string(kMemberString) +
                                            ", 00000000-0000-0000-0000-000000000000]>");
}

TEST(CodableTests, AMalformedUUIDIsRefusedNamingTheField)
{
    const std::string good(kOrganizationString);
    struct Case {
        const char* key;
        Value value;
        const char* keyPath;
    };
    // The string cases each break one rule: 35 characters instead of 36, added braces, a final G
    // that is no hex digit, the right length of 36 with a hyphen missing, and a trailing null
    // character that C string handling would overlook. Sixteen raw bytes have the size of a UUID
    // but are refused too, as the field expects a string. Null is accepted only by the optional
    // field.
    const Case cases[] = {
        {"organization", Value("nope"), "organization"},
        {"organization", Value(good.substr(1)), "organization"},
        {"organization", Value("{" + good + "}"), "organization"},
        {"organization", Value("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FG"), "organization"},
        {"organization", Value("0F1E2D3C4B5A-4978-8695-A4B3C2D1E0FF0"), "organization"},
        {"organization", Value(good + std::string(1, '\0')), "organization"},
        {"organization", Value(Value::Data(16)), "organization"},
        {"organization", Value(), "organization"},
        {"previousOrganization", Value(1), "previousOrganization"},
        {"members", Value(Value::Array{Value(good), Value("")}), "members[1]"},
        {"members", Value(Value::Array{Value(Value::Data(16))}), "members[0]"},
    };
    for (const Case& c : cases) {
        // Several cases share one key path, so the trace shows the value to tell them apart.
        SCOPED_TRACE(c.value.description());
        ErrorPtr error;
        EXPECT_EQ(decodeByName("CodableTestMembership", {{c.key, c.value}}, &error), nullptr);
        ASSERT_NE(error, nullptr);
        // A string with bad contents counts as the wrong kind, the same code as a value that is no
        // string at all.
        EXPECT_TRUE(error->is(kCodingErrorDomain, kCodingErrorWrongKind)) << error->description();
        EXPECT_EQ(*error->userInfoValue(kCodingClassNameKey), Value("CodableTestMembership"));
        EXPECT_EQ(*error->userInfoValue(kCodingKeyPathKey), Value(c.keyPath));
        EXPECT_NE(error->localizedDescription().find(std::string("CodableTestMembership.") + c.keyPath + ": expected UUID string"),
                  std::string::npos)
            << error->localizedDescription();
    }
}

TEST(CodableTests, AHandMadeFieldErrorReadsLikeAGeneratedOne)
{
    // The third argument holds the code, a suffix appended to the field name, and the message.
    // "name" and "[3]" give the key path "name[3]", and the class name is put in front of it in
    // the description only.
    ErrorPtr error = codable::makeError("CodableTestItem", "name", {kCodingErrorOutOfRange, "[3]", "is too long"});
    EXPECT_TRUE(error->is(kCodingErrorDomain, kCodingErrorOutOfRange));
    EXPECT_EQ(*error->userInfoValue(kCodingClassNameKey), Value("CodableTestItem"));
    EXPECT_EQ(*error->userInfoValue(kCodingKeyPathKey), Value("name[3]"));
    EXPECT_EQ(error->localizedDescription(), "CodableTestItem.name[3]: is too long");
}
