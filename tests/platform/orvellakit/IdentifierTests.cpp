/*
 * Pins down the text form, equality, hashing and dictionary coding of group and session
 * identifiers. A group is written as an upper-case UUID, a colon and a decimal number that fits 32
 * bits; a session appends "@" and a dotted IPv4 address. The tests build identifiers from fields
 * and from strings and compare the two, then feed in damaged strings and dictionaries: parsing
 * must yield nothing, and decoding must name the key at fault. Two small helpers derive their
 * values from one fixed organization UUID, so strings and fields can be compared directly.
 */
#include <arpa/inet.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"

namespace {

// The letters are upper case because stringValue prints them so; the tests compare text exactly
// and would fail on a lower-case spelling.
constexpr std::string_view kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

// Dereferences the parse result unchecked, so kOrganization has to stay a well-formed UUID.
UUID organization()
{
    return *UUID::fromString(kOrganization);
}

// Takes the number as text, not as an integer, so that malformed numbers such as "012" can be
// built too.
std::string group(std::string_view number)
{
    return std::string(kOrganization) + ":" + std::string(number);
}

// Encodes the object, has the registry make an empty instance by class name and decodes into that
// instance. It returns nullptr both when the registry's object is not a T and when decoding fails;
// only the second can fill error.
template <class T>
std::shared_ptr<const T> decodedThroughRegistry(const CodableObject& object, ErrorPtr* error = nullptr)
{
    auto made = std::dynamic_pointer_cast<T>(ClassRegistry::shared().make(T::kClassName));
    if (!made || !made->decode(object.encode(), error)) return nullptr;
    return made;
}

TEST(IdentifierTests, CanonicalStringsRoundTripExactly)
{
    for (std::string text : {group("0"), group("12"), group("65535"), group("4294967295"), group("7") + "@192.168.1.20",
                             group("7") + "@0.0.0.0", group("7") + "@255.255.255.255", group("7") + "@10.0.100.1"}) {
        // The "@" decides which class parses the text, since the group parser refuses a session's
        // string.
        bool isSession = text.find('@') != std::string::npos;
        std::string again = isSession ? GVFControlSessionIdentifier::fromString(text)->stringValue()
                                      : GVFControlGroupIdentifier::fromString(text)->stringValue();
        EXPECT_EQ(again, text);
        // Without a slash the string stays a single component when it is used in a path.
        EXPECT_EQ(text.find('/'), std::string::npos) << text;
    }
}

TEST(IdentifierTests, FieldsComeFromTheStringAndBack)
{
    auto identifier = GVFControlGroupIdentifier::fromString("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff:300");
    ASSERT_TRUE(identifier);
    EXPECT_EQ(identifier->organizationUUID(), organization());
    EXPECT_EQ(identifier->groupID(), 300u);
    // Either case reads; the string is upper case, so the identifier has one spelling.
    EXPECT_EQ(identifier->stringValue(), group("300"));
    EXPECT_TRUE(identifier->isEqual(*GVFControlGroupIdentifier::make(organization(), 300)));

    auto session = GVFControlSessionIdentifier::fromString(group("300") + "@192.168.1.20");
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->groupIdentifier()->isEqual(*identifier));
    EXPECT_EQ(session->leaderIPAddress(), htonl(0xC0A80114));
    EXPECT_EQ(session->leaderIPAddressString(), "192.168.1.20");
    EXPECT_EQ(GVFControlSessionIdentifier::make(identifier, htonl(0x0A000001))->stringValue(), group("300") + "@10.0.0.1");
}

TEST(IdentifierTests, MalformedGroupStringsAreRefused)
{
    const std::string uuid(kOrganization);
    // Bad text is refused, not repaired. 4294967296 is one past the largest number and must not
    // wrap to 0; "012" must not read as 12, or one number would have two spellings. The explicit
    // length 3 in the last entry keeps the NUL in the string, where a parser that stops at NUL
    // would see a valid ":1".
    const std::vector<std::string> malformed{
             std::string(), uuid, uuid + ":", ":12", uuid + "12", uuid + "-12",
             uuid.substr(1) + ":12",                         // short UUID
             "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FG:12",      // not hexadecimal
             "0F1E2D3C4B5A-4978-8695-A4B3C2D1E0FF0:12",      // hyphen misplaced
             "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF}:12",    // braces
             uuid + ":-1", uuid + ":+1", uuid + ":-0",       // signs
             uuid + ":4294967296", uuid + ":99999999999999999999",  // past 32 bits
             uuid + ":012", uuid + ":00",                    // leading zeros
             uuid + ": 12", uuid + ":12 ", " " + uuid + ":12", uuid + " :12",  // spaces
             uuid + ":1.5", uuid + ":0x10", uuid + ":12:3", uuid + ":1e3",
             uuid + ":12/3", uuid + "/:12",                  // path separators
             uuid + ":12@1.2.3.4",                           // a session is not a group
             uuid + std::string(":1\0", 3),                  // embedded NUL
    };
    for (const std::string& text : malformed) {
        EXPECT_FALSE(GVFControlGroupIdentifier::fromString(text)) << text;
    }
}

TEST(IdentifierTests, MalformedSessionStringsAreRefused)
{
    const std::string good = group("12");
    // An address needs exactly four decimal octets from 0 to 255 without padding. The last entry
    // has a good address behind a bad group, so it shows that the part before the "@" is held to
    // the group parser's rules.
    const std::vector<std::string> malformed{
             std::string(), "@1.2.3.4", good + "@", "12@1.2.3.4",
             good + "@1.2.3", good + "@1.2.3.4.5", good + "@1..3.4", good + "@.1.2.3", good + "@1.2.3.",
             good + "@256.1.1.1", good + "@1.1.1.300", good + "@1.1.1.1000",  // octets past 255
             good + "@01.2.3.4", good + "@1.2.3.00",                          // leading zeros
             good + "@-1.2.3.4", good + "@+1.2.3.4",                          // signs
             good + "@1.2.3.4 ", good + " @1.2.3.4", good + "@ 1.2.3.4",      // spaces
             good + "@1.2.3.4@5.6.7.8", good + "@@1.2.3.4",                   // extra "@"
             good + "@1.2.3.4/24", good + "/@1.2.3.4",                        // path separators
             good + "@0x1.2.3.4", good + "@a.b.c.d", good + "@1.2.3.4:80",
             group("012") + "@1.2.3.4",                                       // a bad group
    };
    for (const std::string& text : malformed) {
        EXPECT_FALSE(GVFControlSessionIdentifier::fromString(text)) << text;
    }
}

TEST(IdentifierTests, BareGroupReadsAsSessionWithZeroAddress)
{
    auto session = GVFControlSessionIdentifier::fromString(group("42"));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->groupIdentifier()->isEqual(*GVFControlGroupIdentifier::make(organization(), 42)));
    EXPECT_EQ(session->leaderIPAddress(), 0u);
    EXPECT_EQ(session->leaderIPAddressString(), "0.0.0.0");
    EXPECT_TRUE(session->isEqual(*GVFControlSessionIdentifier::fromString(group("42") + "@0.0.0.0")));
    EXPECT_EQ(GVFControlSessionIdentifier::dottedIPv4Address(0), "0.0.0.0");

    // How a local client's class becomes its session.
    auto managed = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier();
    auto local = GVFControlSessionIdentifier::fromString(managed->stringValue());
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->groupIdentifier()->isEqual(*managed));
}

// The built-in groups live in the all-zero organization, where a real class may land too, so the
// number alone has to keep them apart. Real numbers run from 0 to 65535; for none of them to
// collide, the built-in numbers must lie above that range.
TEST(IdentifierTests, BuiltInGroupsDifferFromEachOtherAndFromEveryRealClass)
{
    auto managed = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier();
    auto adHoc = GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier();
    EXPECT_FALSE(managed->isEqual(*adHoc));
    EXPECT_EQ(managed->organizationUUID(), ovk_zerosUUID());
    EXPECT_EQ(adHoc->organizationUUID(), ovk_zerosUUID());
    EXPECT_TRUE(ovk_zerosUUID().isZero());
    // Stable across calls, and their strings read back to them.
    EXPECT_TRUE(managed->isEqual(*GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()));
    EXPECT_TRUE(GVFControlGroupIdentifier::fromString(adHoc->stringValue())->isEqual(*adHoc));

    // A real class's number is its beacon's masked to 16 bits, even in the zero organization.
    for (std::uint32_t beacon : {0u, 1u, 0xFFFFu, 0x10000u, 0x10001u, 0x1FFFFu, 0xFFFFFFFFu}) {
        // The mask turns 0x10000 into 0, 0x10001 into 1, and 0x1FFFF and 0xFFFFFFFF into 65535, so
        // the seven beacons give three different numbers. Going through the string checks the
        // parsed identifier and not just the made one.
        auto real = GVFControlGroupIdentifier::fromString(GVFControlGroupIdentifier::make(ovk_zerosUUID(), beacon & 0xFFFF)->stringValue());
        ASSERT_TRUE(real);
        EXPECT_FALSE(real->isEqual(*managed)) << beacon;
        EXPECT_FALSE(real->isEqual(*adHoc)) << beacon;
    }
}

TEST(IdentifierTests, EqualityAndHashFollowTheFields)
{
    auto a = GVFControlGroupIdentifier::make(organization(), 5);
    auto same = GVFControlGroupIdentifier::fromString(group("5"));
    auto otherNumber = GVFControlGroupIdentifier::make(organization(), 6);
    // The number is 5 again, so that only the organization can make the two differ.
    auto otherOrganization = GVFControlGroupIdentifier::make(UUID(), 5);
    EXPECT_TRUE(a->isEqual(*same));
    EXPECT_EQ(a->hash(), same->hash());
    EXPECT_FALSE(a->isEqual(*otherNumber));
    EXPECT_FALSE(a->isEqual(*otherOrganization));

    auto session = GVFControlSessionIdentifier::make(a, htonl(0x01020304));
    auto sameSession = GVFControlSessionIdentifier::fromString(group("5") + "@1.2.3.4");
    EXPECT_TRUE(session->isEqual(*sameSession));
    EXPECT_EQ(session->hash(), sameSession->hash());
    EXPECT_FALSE(session->isEqual(*GVFControlSessionIdentifier::make(a, htonl(0x01020305))));
    EXPECT_FALSE(session->isEqual(*GVFControlSessionIdentifier::make(otherNumber, htonl(0x01020304))));
    // Equality has to agree from both sides: a session does not equal its own group, nor the group
    // the session.
    EXPECT_FALSE(session->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*session));
    // There is no session without a group, so make returns null instead of an object whose
    // groupIdentifier would be null.
    EXPECT_FALSE(GVFControlSessionIdentifier::make(nullptr, 0));

    std::unordered_set<std::size_t> hashes;
    for (std::uint32_t number = 0; number < 64; ++number) hashes.insert(GVFControlGroupIdentifier::make(organization(), number)->hash());
    // Different groups may share a hash, so up to three collisions among the 64 numbers are
    // accepted. A hash that ignored the number would leave a single entry in the set.
    EXPECT_GT(hashes.size(), 60u);

    EXPECT_EQ(a->description(), "<GVFControlGroupIdentifier: " + group("5") + ">");
    EXPECT_EQ(session->description(), "<GVFControlSessionIdentifier: " + group("5") + "@1.2.3.4>");
}

TEST(IdentifierTests, BothCodeThroughTheClassRegistry)
{
    // The largest group number does not fit a signed 32-bit integer, so a narrowing on either side
    // of the coding would show here.
    auto groupIdentifier = GVFControlGroupIdentifier::make(organization(), 4294967295u);
    auto decodedGroup = decodedThroughRegistry<GVFControlGroupIdentifier>(*groupIdentifier);
    ASSERT_TRUE(decodedGroup);
    EXPECT_TRUE(decodedGroup->isEqual(*groupIdentifier));

    auto session = GVFControlSessionIdentifier::fromString(group("9") + "@172.16.254.3");
    auto decodedSession = decodedThroughRegistry<GVFControlSessionIdentifier>(*session);
    ASSERT_TRUE(decodedSession);
    EXPECT_TRUE(decodedSession->isEqual(*session));
    EXPECT_EQ(decodedSession->stringValue(), session->stringValue());
}

TEST(IdentifierTests, DecodingRefusesDamagedDictionaries)
{
    // One damaged dictionary, with the error code and the key that the decoder must report for it.
    struct Case {
        std::string_view className;
        const char* name;
        Value::Dictionary dictionary;
        std::int64_t code;
        const char* keyPath;
    };
    constexpr std::string_view kGroup = GVFControlGroupIdentifier::kClassName;
    constexpr std::string_view kSession = GVFControlSessionIdentifier::kClassName;
    const Value uuid(kOrganization);
    const Value groupValue(GVFControlGroupIdentifier::make(organization(), 1));
    // A missing key is reported as the wrong kind, just as a value of another type is; an integer
    // that is there but does not fit is out of range. 1 << 32 is 4294967296, one past the 32-bit
    // maximum. Where several keys are bad the table fixes which one is named: an empty group
    // dictionary blames organizationUUID, while a null class beside the address -1 blames
    // leaderIPAddress.
    const Case cases[] = {
        {kGroup, "empty", {}, kCodingErrorWrongKind, "organizationUUID"},
        {kGroup, "no number", {{"organizationUUID", uuid}}, kCodingErrorWrongKind, "groupID"},
        {kGroup, "no organization", {{"groupID", Value(1)}}, kCodingErrorWrongKind, "organizationUUID"},
        {kGroup, "organization not a UUID", {{"organizationUUID", Value("nope")}, {"groupID", Value(1)}}, kCodingErrorWrongKind,
         "organizationUUID"},
        {kGroup, "organization as data", {{"organizationUUID", Value(Value::Data(16))}, {"groupID", Value(1)}}, kCodingErrorWrongKind,
         "organizationUUID"},
        {kGroup, "number as string", {{"organizationUUID", uuid}, {"groupID", Value("1")}}, kCodingErrorWrongKind, "groupID"},
        {kGroup, "negative number", {{"organizationUUID", uuid}, {"groupID", Value(-1)}}, kCodingErrorOutOfRange, "groupID"},
        {kGroup, "number past 32 bits", {{"organizationUUID", uuid}, {"groupID", Value(std::int64_t{1} << 32)}}, kCodingErrorOutOfRange,
         "groupID"},
        {kSession, "empty", {}, kCodingErrorWrongKind, "groupIdentifier"},
        {kSession, "null class", {{"groupIdentifier", Value()}, {"leaderIPAddress", Value(1)}}, kCodingErrorWrongKind, "groupIdentifier"},
        {kSession, "class as string", {{"groupIdentifier", Value(group("1"))}}, kCodingErrorWrongKind, "groupIdentifier"},
        {kSession, "another object", {{"groupIdentifier", Value(GVFControlSessionIdentifier::fromString(group("1")))}},
         kCodingErrorWrongKind, "groupIdentifier"},
        {kSession, "address past 32 bits", {{"groupIdentifier", groupValue}, {"leaderIPAddress", Value(std::int64_t{1} << 32)}},
         kCodingErrorOutOfRange, "leaderIPAddress"},
        {kSession, "null class, then a bad address", {{"groupIdentifier", Value()}, {"leaderIPAddress", Value(-1)}},
         kCodingErrorOutOfRange, "leaderIPAddress"},
    };
    for (const Case& c : cases) {
        // Casting to the common base lets one loop drive both classes; decode fills in the object
        // that the registry made.
        auto identifier = std::dynamic_pointer_cast<CodableObject>(ClassRegistry::shared().make(c.className));
        ASSERT_TRUE(identifier) << c.className;
        ErrorPtr error;
        EXPECT_FALSE(identifier->decode(c.dictionary, &error)) << c.className << ", " << c.name;
        ASSERT_TRUE(error) << c.className << ", " << c.name;
        EXPECT_TRUE(error->is(kCodingErrorDomain, c.code)) << c.className << ", " << c.name << ": " << error->description();
        EXPECT_EQ(*error->userInfoValue(kCodingKeyPathKey), Value(c.keyPath)) << c.className << ", " << c.name;
        EXPECT_EQ(*error->userInfoValue(kCodingClassNameKey), Value(c.className)) << c.className << ", " << c.name;
        // A refused decode never leaves a session without a class.
        if (auto session = std::dynamic_pointer_cast<GVFControlSessionIdentifier>(identifier)) {
            EXPECT_TRUE(session->groupIdentifier()) << c.name;
        }
    }
}

}  // namespace
