/*
 * Checks the reader and writer of property lists held in memory, in both the binary and the XML
 * form. Good input comes from the writer itself, from a fixture made by Python and from XML
 * literals; bad binary input is mostly assembled through Layout, which lays out a sound file and
 * lets a test falsify single fields. Refusals are judged by error code and by a piece of the
 * message, so rewording an error can break these tests. The depth limit, the duplicate key rule
 * and the refusal of invalid UTF-8 are each checked in more than one direction or format.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Turns pairs of hex digits into bytes. Spaces are skipped so that expected files can be grouped
// by field, but a space must stand between whole bytes: inside a pair it would be taken as the
// second digit.
Bytes fromHex(std::string_view hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Writes the low size bytes of value, highest first: 500 in two bytes becomes 0x01 0xF4. Higher
// bytes are dropped, and size 0 writes nothing. The size must not exceed 8, because shifting a
// 64-bit value by 64 is undefined.
void appendBigEndian(Bytes& out, std::uint64_t value, unsigned size)
{
    for (unsigned i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Objects laid out as a binary property list; every trailer field can be set to something wrong.
struct Layout {
    // Encoded objects, marker byte included. The position in this vector is the number by which
    // arrays, dictionaries and the top field refer to an object.
    std::vector<Bytes> objects;
    unsigned offsetSize = 2;
    // Goes into the trailer only. References inside the objects are already encoded, so arrayOf
    // has to be given the same width for the file to be sound.
    unsigned referenceSize = 1;
    std::uint64_t top = 0;
    // When unset, build fills in the true number of objects; a set value replaces only the trailer
    // field and leaves the offset table as it is.
    std::optional<std::uint64_t> objectCount;
    std::optional<std::uint64_t> offsetTableOffset;
    std::map<std::size_t, std::uint64_t> offsets;  // overrides

    explicit Layout(std::vector<Bytes> objectsInOrder = {}) : objects(std::move(objectsInOrder)) {}
    // These setters return changed copies, so they can be chained on a temporary and leave the
    // layout they start from alone.
    Layout withOffsetSize(unsigned size) const { Layout copy = *this; copy.offsetSize = size; return copy; }
    Layout withReferenceSize(unsigned size) const { Layout copy = *this; copy.referenceSize = size; return copy; }
    Layout withTop(std::uint64_t object) const { Layout copy = *this; copy.top = object; return copy; }
    Layout withObjectCount(std::uint64_t count) const { Layout copy = *this; copy.objectCount = count; return copy; }
    Layout withOffsetTableAt(std::uint64_t offset) const { Layout copy = *this; copy.offsetTableOffset = offset; return copy; }
    Layout withOffset(std::size_t object, std::uint64_t offset) const { Layout copy = *this; copy.offsets[object] = offset; return copy; }

    // Emits the header, the objects, the offset table and the 32-byte trailer, in that order.
    // Layout({kInteger1}) gives 44 bytes: 8 of header, the object at offset 8, its two-byte table
    // entry at offset 10, and the trailer from offset 12.
    Bytes build() const
    {
        Bytes out = bytesOf("bplist00");
        std::vector<std::uint64_t> at;
        for (const Bytes& object : objects) {
            at.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        const std::uint64_t table = out.size();
        // An override changes only the table entry; the object's bytes stay where they were put.
        for (std::size_t i = 0; i < at.size(); ++i) appendBigEndian(out, offsets.contains(i) ? offsets.at(i) : at[i], offsetSize);
        // Six padding bytes, two size bytes and three 8-byte numbers make up the 32 bytes of the
        // trailer.
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(referenceSize));
        appendBigEndian(out, objectCount.value_or(objects.size()), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, offsetTableOffset.value_or(table), 8);
        return out;
    }
};

// The count sits in the low four bits of the marker, so {1, 9} becomes 0xA2 0x01 0x09. At most 14
// references fit this form, because a low half of 15 announces a separate count instead.
Bytes arrayOf(std::initializer_list<std::uint64_t> references, unsigned referenceSize = 1)
{
    Bytes object{static_cast<std::uint8_t>(0xA0 | references.size())};
    for (std::uint64_t reference : references) appendBigEndian(object, reference, referenceSize);
    return object;
}

const Bytes kInteger1{0x10, 0x01};
const Bytes kStringA{0x51, 'a'};

// Made by python3's plistlib (sort_keys=True) from
// {"flag": True, "off": False, "count": 300, "negative": -42, "huge": 2**63 - 1, "ratio": 0.5,
//  "name": "Zoë 😀", "blob": b"\x01\x02\x03", "when": datetime(2021, 3, 4, 5, 6, 7),
//  "list": ["a", 1, [], {}], "nested": {"deeper": {"deepest": "x" * 20}}}
const Bytes kPythonFixture{
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xdb, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x15, 0x16, 0x17, 0x1c, 0x1d, 0x1e, 0x54,
    0x62, 0x6c, 0x6f, 0x62, 0x55, 0x63, 0x6f, 0x75, 0x6e, 0x74, 0x54, 0x66, 0x6c, 0x61, 0x67, 0x54,
    0x68, 0x75, 0x67, 0x65, 0x54, 0x6c, 0x69, 0x73, 0x74, 0x54, 0x6e, 0x61, 0x6d, 0x65, 0x58, 0x6e,
    0x65, 0x67, 0x61, 0x74, 0x69, 0x76, 0x65, 0x56, 0x6e, 0x65, 0x73, 0x74, 0x65, 0x64, 0x53, 0x6f,
    0x66, 0x66, 0x55, 0x72, 0x61, 0x74, 0x69, 0x6f, 0x54, 0x77, 0x68, 0x65, 0x6e, 0x43, 0x01, 0x02,
    0x03, 0x11, 0x01, 0x2c, 0x09, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xa4, 0x11,
    0x12, 0x13, 0x14, 0x51, 0x61, 0x10, 0x01, 0xa0, 0xd0, 0x66, 0x00, 0x5a, 0x00, 0x6f, 0x00, 0xeb,
    0x00, 0x20, 0xd8, 0x3d, 0xde, 0x00, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xd6, 0xd1,
    0x18, 0x19, 0x56, 0x64, 0x65, 0x65, 0x70, 0x65, 0x72, 0xd1, 0x1a, 0x1b, 0x57, 0x64, 0x65, 0x65,
    0x70, 0x65, 0x73, 0x74, 0x5f, 0x10, 0x14, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78,
    0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x78, 0x08, 0x23, 0x3f, 0xe0, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x41, 0xc2, 0xf8, 0x51, 0x1f, 0x80, 0x00, 0x00, 0x08, 0x1f,
    0x24, 0x2a, 0x2f, 0x34, 0x39, 0x3e, 0x47, 0x4e, 0x52, 0x58, 0x5d, 0x61, 0x64, 0x65, 0x6e, 0x73,
    0x75, 0x77, 0x78, 0x79, 0x86, 0x8f, 0x92, 0x99, 0x9c, 0xa4, 0xbb, 0xbc, 0xc5, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xce,
};

// The expected value is spelled out by hand rather than decoded, so the reader is not checked
// against itself. Dates count seconds from the start of 2001: 4 March 2021 is 7367 days later, and
// 7367 * 86400 + 18367 seconds for 05:06:07 gives 636527167.
Value pythonFixtureValue()
{
    return Value(Value::Dictionary{
        {"flag", Value(true)},
        {"off", Value(false)},
        {"count", Value(300)},
        {"negative", Value(-42)},
        {"huge", Value(std::numeric_limits<std::int64_t>::max())},
        {"ratio", Value(0.5)},
        {"name", Value("Zo\u00eb \U0001F600")},
        {"blob", Value(Value::Data{1, 2, 3})},
        {"when", Value::date(636527167)},
        {"list", Value(Value::Array{Value("a"), Value(1), Value(Value::Array{}), Value(Value::Dictionary{})})},
        {"nested", Value(Value::Dictionary{{"deeper", Value(Value::Dictionary{{"deepest", Value(std::string(20, 'x'))}})}})},
    });
}

// Builds arrays from the inside out, where depth counts the containers: nested(1) is an empty
// array and nested(3) is an array in an array in an array. A depth of 0 also gives one empty
// array, as the loop does not run.
Value nested(std::size_t depth)
{
    Value value(Value::Array{});
    for (std::size_t i = 1; i < depth; ++i) {
        Value::Array outer;
        outer.push_back(std::move(value));
        value = Value(std::move(outer));
    }
    return value;
}

// The samples sit on both sides of the encoding steps: 255 and 256, 65535 and 65536, and
// 4294967295 and 4294967296 need different integer widths, 15 characters no longer fit the short
// string count, and 70000 no longer fit a two-byte one. The string with an embedded nul is given
// its length of 6, or it would end at the nul. There is no NaN, because it would not compare equal
// to itself.
Value everyKind()
{
    return Value(Value::Dictionary{
        {"true", Value(true)},
        {"false", Value(false)},
        {"integers", Value(Value::Array{Value(0), Value(1), Value(-1), Value(255), Value(256), Value(65535), Value(65536),
                                        Value(4294967295LL), Value(4294967296LL), Value(std::numeric_limits<std::int64_t>::max()),
                                        Value(std::numeric_limits<std::int64_t>::min())})},
        {"reals", Value(Value::Array{Value(0.0), Value(-2.5), Value(1e-310), Value(std::numeric_limits<double>::max()),
                                     Value(std::numeric_limits<double>::infinity())})},
        {"strings", Value(Value::Array{Value(""), Value("ascii"), Value(std::string(15, 'a')), Value(std::string(70000, 'b')),
                                       Value("caf\u00e9"), Value("\u4e16\u754c"), Value("astral \U0001F600\U0010FFFF"),
                                       Value(std::string("nul\0in", 6))})},
        {"data", Value(Value::Array{Value(Value::Data{}), Value(Value::Data(300, 0xAB))})},
        {"dates", Value(Value::Array{Value::date(0), Value::date(-978307200.5), Value::date(636527167.125)})},
        {"empty array", Value(Value::Array{})},
        {"empty dictionary", Value(Value::Dictionary{})},
        {"unicode key \u00e9\U0001F600", Value(Value::Dictionary{{"", Value(Value::Array{Value(Value::Dictionary{{"x", Value(1)}})})}})},
    });
}

// Looks for message anywhere in the description, so cases need to give only the telling part. A
// null error ends this helper but not the calling test, which goes on with its next case.
void expectError(const ErrorPtr& error, PropertyList::ErrorCode code, std::string_view message)
{
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), PropertyList::kErrorDomain);
    EXPECT_EQ(error->code(), code);
    EXPECT_NE(error->localizedDescription().find(message), std::string::npos) << error->localizedDescription();
}

// Writes and reads back in one step. A failure on either side is recorded here and turned into
// null, so callers can compare the result without checking for an empty optional.
Value roundTrip(const Value& value)
{
    ErrorPtr error;
    std::optional<Bytes> bytes = PropertyList::writeBinary(value, &error);
    EXPECT_TRUE(bytes) << (error ? error->localizedDescription() : "");
    if (!bytes) return Value::null();
    std::optional<Value> back = PropertyList::readBinary(*bytes, &error);
    EXPECT_TRUE(back) << (error ? error->localizedDescription() : "");
    return back.value_or(Value::null());
}

TEST(PropertyListTests, EveryKindRoundTrips)
{
    // Scalars stand at the top level too, not just containers, and the last value has exactly the
    // allowed depth, which shows that the limit is inclusive.
    const Value values[] = {everyKind(), Value(true), Value(-5), Value(0.25), Value("top"), Value(Value::Data{9}),
                            Value::date(1.5), Value(Value::Array{}), Value(Value::Dictionary{}), nested(PropertyList::kMaximumDepth)};
    for (const Value& value : values) {
        Value back = roundTrip(value);
        // The description is cut to 200 characters because everyKind holds a string of 70000.
        EXPECT_EQ(back, value) << value.description().substr(0, 200);
    }
    // The kinds survive exactly: a boolean stays a boolean, an integer does not become a real.
    Value back = roundTrip(everyKind());
    EXPECT_TRUE(back.find("true")->isBoolean());
    EXPECT_TRUE(back.find("integers")->array()->at(0).isInteger());
    EXPECT_TRUE(back.find("reals")->array()->at(0).isReal());
    EXPECT_TRUE(back.find("dates")->array()->at(0).isDate());
}

// A round trip proves only that reader and writer agree with each other; bytes from an independent
// writer show that the reader follows the format itself.
TEST(PropertyListTests, ReadsPythonOutput)
{
    ErrorPtr error;
    std::optional<Value> value = PropertyList::read(kPythonFixture, &error);
    ASSERT_TRUE(value) << error->localizedDescription();
    EXPECT_EQ(*value, pythonFixtureValue());
}

// In the first case the array takes offsets 0x08 to 0x0b, so its integers start at 0x0c, 0x0e and
// 0x11 and the table at 0x1a, the last number of the trailer. There 1 takes one byte and 256 two,
// but -1 takes eight. Three equal strings are stored once and referenced three times, which leaves
// two objects. The dictionary lists its key references before its value references, with a ahead
// of b although b was given first.
TEST(PropertyListTests, WritesTheSmallestEncoding)
{
    // Each expected file is what python3's plistlib writes for the same value.
    const std::pair<Value, std::string_view> cases[] = {
        {Value(Value::Array{Value(1), Value(256), Value(-1)}),
         "62706c6973743030 a3010203 1001 110100 13ffffffffffffffff 080c0e11 000000000000 01 01 0000000000000004 "
         "0000000000000000 000000000000001a"},
        {Value("\u00e9"),
         "62706c6973743030 6100e9 08 000000000000 01 01 0000000000000001 0000000000000000 000000000000000b"},
        {Value(Value::Array{Value("same"), Value("same"), Value("same")}),
         "62706c6973743030 a3010101 5473616d65 080c 000000000000 01 01 0000000000000002 0000000000000000 0000000000000011"},
        {Value(std::string(15, 'x')),
         "62706c6973743030 5f100f 787878787878787878787878787878 08 000000000000 01 01 0000000000000001 "
         "0000000000000000 000000000000001a"},
        {Value(Value::Dictionary{{"b", Value(true)}, {"a", Value(Value::Array{})}}),
         "62706c6973743030 d201020304 5161 5162 a0 09 080d0f1112 000000000000 01 01 0000000000000005 0000000000000000 "
         "0000000000000013"},
    };
    for (const auto& [value, hex] : cases) {
        std::optional<Bytes> bytes = PropertyList::writeBinary(value);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, fromHex(hex)) << value.description();
    }
}

TEST(PropertyListTests, WidensReferencesAndOffsetsPastOneByte)
{
    // 300 distinct strings need two-byte references; 70 000 bytes of them need four-byte offsets.
    Value::Array strings;
    // The number in front keeps the strings distinct, since equal ones would be stored once. With
    // the array they make 301 objects, more than one byte can number, and their text alone is
    // 69790 bytes, past the 65535 that a two-byte offset can reach.
    for (int i = 0; i < 300; ++i) strings.emplace_back(std::to_string(i) + std::string(230, 's'));
    const Value value(std::move(strings));
    std::optional<Bytes> bytes = PropertyList::writeBinary(value);
    ASSERT_TRUE(bytes);
    // The trailer is the last 32 bytes of the file; its two size fields follow six padding bytes.
    const std::size_t trailer = bytes->size() - 32;
    EXPECT_EQ((*bytes)[trailer + 6], 4) << "offset size";
    EXPECT_EQ((*bytes)[trailer + 7], 2) << "reference size";
    // An empty optional does not equal a Value, so this comparison also fails if the file cannot
    // be read.
    EXPECT_EQ(PropertyList::readBinary(*bytes), value);
}

TEST(PropertyListTests, WriterRefusesWhatFilesCannotHold)
{
    struct Case {
        Value value;
        PropertyList::ErrorCode code;
        std::string message;
    };
    // Messages have to lead to the offending value by its key path: a.b[1] is the second element
    // of the array under b in a. The byte 0xC3 opens a two-byte UTF-8 sequence that never gets its
    // second byte. A bad key is shown escaped, so the message itself stays printable. For 513
    // levels the path is shortened to its first eight and last eight steps.
    const Case cases[] = {
        {Value::null(), PropertyList::kErrorNotSerializable, "the top level is null"},
        {Value(Value::Dictionary{{"a", Value(Value::Dictionary{{"b", Value(Value::Array{Value(1), Value::null()})}})}}),
         PropertyList::kErrorNotSerializable, "key path \"a.b[1]\" is null"},
        {Value(Value::Array{Value(Error::make("D", 1))}), PropertyList::kErrorNotSerializable,
         "key path \"[0]\" is an object (Error)"},
        {Value(Value::Dictionary{{"name", Value(std::string("bad \xC3"))}}), PropertyList::kErrorNotSerializable,
         "string at key path \"name\" is not valid UTF-8"},
        {Value(Value::Dictionary{{"k", Value(Value::Dictionary{{std::string("\xFF"), Value(1)}})}}),
         PropertyList::kErrorNotSerializable, "dictionary key at key path \"k.\\xff\" is not valid UTF-8"},
        {nested(PropertyList::kMaximumDepth + 1), PropertyList::kErrorTooDeep, "nested deeper than 512 levels at key path \"[0][0][0][0][0][0][0][0]...[0][0][0][0][0][0][0][0]\""},
    };
    for (const Case& c : cases) {
        ErrorPtr error;
        // Refusal means no bytes at all, not a file with the bad value left out.
        EXPECT_FALSE(PropertyList::writeBinary(c.value, &error));
        expectError(error, c.code, c.message);
    }
}

struct MalformedCase {
    std::string name;
    Bytes bytes;
    PropertyList::ErrorCode code;
    std::string message;
};

// Most cases start from a sound layout and spoil one thing, so that the expected message can be
// tied to that one cause. When adding a case, keep the rest of the file consistent, or another
// check may answer first.
std::vector<MalformedCase> malformedCases()
{
    std::vector<MalformedCase> cases;
    // Builds the layout at once and files it as malformed unless a code is given; only the too
    // deep case below needs another one.
    const auto add = [&](std::string name, Layout layout, std::string message,
                         PropertyList::ErrorCode code = PropertyList::kErrorMalformed) {
        cases.push_back({std::move(name), layout.build(), code, std::move(message)});
    };
    Bytes valid = Layout({kInteger1}).build();
    // Thirty bytes cannot hold even the 8-byte header and the 32-byte trailer.
    cases.push_back({"cut short", Bytes(valid.begin(), valid.begin() + 30), PropertyList::kErrorMalformed, "too short"});
    // The last 32 bytes now begin one byte early, so the fields are read out of place: the offset
    // size falls on a padding byte and reads as 0.
    cases.push_back({"truncated trailer", Bytes(valid.begin(), valid.end() - 1), PropertyList::kErrorMalformed, "trailer: "});
    // 48 bytes leave room for a header and a trailer, so the refusal must come from the header
    // text.
    cases.push_back({"no header", bytesOf(std::string(48, 'x')), PropertyList::kErrorMalformed, "bplist00"});
    add("offset table past the trailer", Layout({kInteger1}).withOffsetTableAt(1000), "does not fit between");
    add("offset table over the header", Layout({kInteger1}).withOffsetTableAt(4), "does not fit between");
    // 2^62 entries of two bytes would take 2^63 bytes, more than a signed 64-bit size can hold, so
    // the fit has to be judged without overflow.
    add("object count past the offset table", Layout({kInteger1}).withObjectCount(1ull << 62), "does not fit between");
    add("no objects", Layout({kInteger1}).withObjectCount(0), "no objects");
    add("top object out of range", Layout({kInteger1}).withTop(3), "top object 3 out of range (1 objects)");
    add("offset size 0", Layout({kInteger1}).withOffsetSize(0), "offset size 0");
    // The only object is an integer without references, so nothing but the trailer field is wrong.
    add("reference size 9", Layout({kInteger1}).withReferenceSize(9), "object reference size 9");
    add("object offset past the data", Layout({arrayOf({1}), kInteger1}).withOffset(1, 500),
        "object 1: offset 500 outside the object data");
    add("reference out of range", Layout({arrayOf({1, 9}), kInteger1}), "object 0: reference 9 out of range (2 objects)");
    add("self-referencing array", Layout({arrayOf({0})}), "object 0: reference to object 0 makes a cycle");
    // The path runs 0, 1, 2 and back to 1. The error names object 2, where the loop closes, not
    // the top object.
    add("indirect cycle", Layout({arrayOf({1}), arrayOf({2}), arrayOf({1})}), "object 2: reference to object 1 makes a cycle");
    // One pair: the key is object 1 and the value is the dictionary itself.
    add("dictionary containing itself", Layout({Bytes{0xD1, 0x01, 0x00}, kStringA}), "object 0: reference to object 0 makes a cycle");
    {
        // The chain has 601 objects, so references above 255 occur and need two bytes, both in the
        // trailer field and in the arrays.
        Layout deep = Layout().withReferenceSize(2);
        for (std::uint64_t i = 0; i < 600; ++i) deep.objects.push_back(arrayOf({i + 1}, 2));
        deep.objects.push_back(kInteger1);
        add("too deep", deep, "nested deeper than 512 levels", PropertyList::kErrorTooDeep);
    }
    add("duplicate key (one string)", Layout({Bytes{0xD2, 0x01, 0x01, 0x02, 0x02}, kStringA, kInteger1}),
        "object 0: duplicate key \"a\"");
    // Here the keys are two objects, one ASCII and one UTF-16, that both spell a. Keys must
    // therefore be compared by their decoded text and not by object number or raw bytes.
    add("duplicate key (equal strings)", Layout({Bytes{0xD2, 0x01, 0x02, 0x03, 0x03}, kStringA, Bytes{0x61, 0x00, 'a'}, kInteger1}),
        "object 0: duplicate key \"a\"");
    add("integer key", Layout({Bytes{0xD1, 0x01, 0x01}, kInteger1}), "object 0: key 0 is object 1 (integer), not a string");
    add("array key", Layout({Bytes{0xD1, 0x01, 0x01}, Bytes{0xA0}}), "key 0 is object 1 (array), not a string");
    add("lone high surrogate", Layout({Bytes{0x62, 0xD8, 0x3D, 0x00, 'a'}}), "object 0: UTF-16 string has a lone high surrogate at index 0");
    // The index counts 16-bit units, not bytes: the letter is unit 0 and the surrogate, at byte 2
    // of the text, is unit 1.
    add("high surrogate at the end", Layout({Bytes{0x62, 0x00, 'a', 0xD8, 0x3D}}), "lone high surrogate at index 1");
    add("lone low surrogate", Layout({Bytes{0x61, 0xDE, 0x00}}), "lone low surrogate at index 0");
    add("non-ASCII byte in an ASCII string", Layout({Bytes{0x52, 'a', 0xE9}}), "ASCII string has byte 0xe9 at index 1");
    // The low half of an integer marker is a power of two, so 0x15 announces 2^5 = 32 bytes.
    add("integer of 32 bytes", Layout({Bytes{0x15, 0x00}}), "integer of 32 bytes");
    // The upper eight bytes hold 1, which makes the number 2^64.
    add("128-bit integer past 64 bits",
        Layout({Bytes{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}), "does not fit 64 bits");
    // The upper half is zero here, but the lower half is 2^63, one more than a signed 64-bit
    // integer can hold.
    add("128-bit integer past 63 bits",
        Layout({Bytes{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}}), "does not fit 64 bits");
    // Eight bytes from this position would still lie within the file, inside the table and
    // trailer, so the limit must be the end of the object data and not the end of the file.
    add("integer past the data", Layout({Bytes{0x13, 0x01, 0x02}}), "integer of 8 bytes runs past the end");
    add("real of 2 bytes", Layout({Bytes{0x21, 0x00, 0x00}}), "real of marker 0x21");
    add("date of 4 bytes", Layout({Bytes{0x32, 0, 0, 0, 0}}), "date of marker 0x32");
    // A low half of 15 puts the count in an integer object after the marker; 0x11 0x01 0x00 is a
    // two-byte 256, while three characters follow.
    add("string count past the data", Layout({Bytes{0x5F, 0x11, 0x01, 0x00, 'a', 'b', 'c'}}),
        "object 0: ASCII string of 256 bytes runs past the end");
    add("data count past the data", Layout({Bytes{0x45, 1, 2}}), "data of 5 bytes runs past the end");
    add("array count past the data", Layout({Bytes{0xAF, 0x10, 0x40, 0x00}}), "array of 64 references runs past the end");
    // The eight-byte count is all ones and reads as -1; taken as unsigned it would be a huge
    // length instead.
    add("negative count", Layout({Bytes{0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), "negative count");
    add("count that is not an integer", Layout({Bytes{0x5F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0}}), "count marker 0x23");
    // The null is placed as object 1 inside an array, so the message must name the object at fault
    // rather than the top one.
    add("null marker", Layout({arrayOf({1}), Bytes{0x00}}), "object 1: null marker 0x00");
    add("fill marker", Layout({Bytes{0x0F}}), "unknown marker 0x0f");
    add("unused marker", Layout({Bytes{0x70}}), "unknown marker 0x70");
    add("uid", Layout({Bytes{0x80, 0x01}}), "uid objects are not supported");
    add("set", Layout({Bytes{0xC1, 0x01}, kInteger1}), "sets are not supported");
    {
        // Each array references the next twice: 40 objects that would expand to 2^40 values.
        Layout bomb;
        // There is no cycle and the chain is only 40 arrays deep, so neither of those checks can
        // stop it; the number of expanded values has to be limited on its own.
        for (std::uint64_t i = 0; i < 40; ++i) bomb.objects.push_back(arrayOf({i + 1, i + 1}));
        bomb.objects.push_back(kInteger1);
        add("exponential shared references", bomb, "shared references expand the file past");
    }
    {
        // A 64 KiB string referenced from nested arrays: a small file that would expand to gigabytes.
        Layout bomb = Layout().withOffsetSize(4);
        // Twenty doublings reach the string 2^20 times, and at 65536 bytes each that makes 2^36
        // bytes. The expected message is about bytes, which are limited apart from the number of
        // values.
        for (std::uint64_t i = 0; i < 20; ++i) bomb.objects.push_back(arrayOf({i + 1, i + 1}));
        Bytes big{0x4F, 0x12, 0x00, 0x01, 0x00, 0x00};
        big.resize(big.size() + 65536, 'z');
        bomb.objects.push_back(big);
        add("shared big data", bomb, "bytes of strings and data");
    }
    return cases;
}

// Each file goes through readBinary and through the general read, which must agree on the code.
// The message is compared only for readBinary, since read does not have to treat a file without
// the binary header as a binary one.
TEST(PropertyListTests, MalformedBinaryIsRefusedWithAReason)
{
    for (const MalformedCase& c : malformedCases()) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        EXPECT_FALSE(PropertyList::readBinary(c.bytes, &error));
        expectError(error, c.code, c.message);
        ErrorPtr viaRead;
        EXPECT_FALSE(PropertyList::read(c.bytes, &viaRead));
        ASSERT_NE(viaRead, nullptr);
        EXPECT_EQ(viaRead->code(), c.code);
    }
}

TEST(PropertyListTests, SharedReferencesWithinLimitsAreRead)
{
    // Uniqued strings and shared containers are legitimate as long as they do not explode.
    const Bytes bytes = Layout({arrayOf({1, 1, 2, 2}), kStringA, arrayOf({1, 1})}).build();
    ErrorPtr error;
    std::optional<Value> value = PropertyList::readBinary(bytes, &error);
    ASSERT_TRUE(value) << error->localizedDescription();
    // Object 2 is used twice side by side and expands to two equal arrays. That is no cycle,
    // because it is not reached from within itself.
    const Value pair(Value::Array{Value("a"), Value("a")});
    EXPECT_EQ(*value, Value(Value::Array{Value("a"), Value("a"), pair, pair}));

    // More values than the fixed slack of the expansion limit: the limit grows with the file.
    Value::Array many(70000, Value("the same string"));
    // The writer stores the string once, so 70000 elements share a single object and the file
    // stays far smaller than the value it expands to.
    EXPECT_EQ(roundTrip(Value(many)), Value(many));
}

TEST(PropertyListTests, CorruptedFilesNeverCrashOrHalfDecode)
{
    // Every truncation and many single-byte corruptions of a real file: each read either fails
    // with a reason or yields a value that writes and reads back unchanged.
    const Bytes original = kPythonFixture;
    std::vector<Bytes> variants;
    for (std::size_t length = 0; length < original.size(); ++length) variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
    // Starts after the 8-byte header, so the changes hit objects, table and trailer instead of
    // failing at the header check. The five replacements clear the byte, fill it, flip its lowest
    // or highest bit, or move a marker to the next kind; the sum wraps, as in 0xFF to 0x0F. Where
    // a replacement equals the original byte, the file is still sound and must simply read.
    for (std::size_t i = 8; i < original.size(); ++i)
        for (std::uint8_t replacement : {std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(original[i] ^ 0x01),
                                         std::uint8_t(original[i] + 0x10), std::uint8_t(original[i] ^ 0x80)}) {
            Bytes variant = original;
            variant[i] = replacement;
            variants.push_back(std::move(variant));
        }
    for (const Bytes& variant : variants) {
        ErrorPtr error;
        std::optional<Value> value = PropertyList::readBinary(variant, &error);
        if (!value) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->domain(), PropertyList::kErrorDomain);
            EXPECT_FALSE(error->localizedDescription().empty());
            continue;
        }
        // Success must leave the error unset, so that callers are not given a value and a reason
        // for failure together.
        EXPECT_EQ(error, nullptr);
        // Compared as written bytes: a corrupted real may be a NaN, which equals nothing.
        std::optional<Bytes> written = PropertyList::writeBinary(*value);
        // Whatever the reader accepts, the writer must accept too; a string of invalid UTF-8
        // slipping through the reader would show up here.
        ASSERT_TRUE(written);
        std::optional<Value> back = PropertyList::readBinary(*written);
        ASSERT_TRUE(back);
        EXPECT_EQ(PropertyList::writeBinary(*back), written);
    }
}

TEST(PropertyListTests, ReadsXMLWithEveryKind)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- every kind -->
<dict>
	<key>true</key><true/>
	<key>false</key><false/>
	<key>zero</key><integer>0</integer>
	<key>negative</key><integer>-42</integer>
	<key>max</key><integer>9223372036854775807</integer>
	<key>min</key><integer>-9223372036854775808</integer>
	<key>hex</key><integer> 0x1F </integer>
	<key>real</key><real>-2.5</real>
	<key>string</key><string>caf&#xE9; &amp; &lt;tea&gt; &#x1F600;</string>
	<key>cdata</key><string><![CDATA[<raw>]]></string>
	<key>empty string</key><string/>
	<key>data</key><data>
	AAECAw==
	</data>
	<key>date</key><date>2021-03-04T05:06:07Z</date>
	<key>epoch</key><date>1970-01-01T00:00:00Z</date>
	<key>array</key><array><string>a</string><integer>1</integer><array/><dict/></array>
	<key>nested</key><dict><key>deeper</key><dict><key>deepest</key><string>x</string></dict></dict>
</dict>
</plist>
)";
    ErrorPtr error;
    std::optional<Value> value = PropertyList::read(bytesOf(xml), &error);
    ASSERT_TRUE(value) << error->localizedDescription();
    // The hex integer reads as 31 despite the spaces around it, and the line breaks around the
    // base64 text are ignored too. The epoch date is negative because the reference date lies
    // after 1970.
    const Value expected(Value::Dictionary{
        {"true", Value(true)},
        {"false", Value(false)},
        {"zero", Value(0)},
        {"negative", Value(-42)},
        {"max", Value(std::numeric_limits<std::int64_t>::max())},
        {"min", Value(std::numeric_limits<std::int64_t>::min())},
        {"hex", Value(31)},
        {"real", Value(-2.5)},
        {"string", Value("caf\u00e9 & <tea> \U0001F600")},
        {"cdata", Value("<raw>")},
        {"empty string", Value("")},
        {"data", Value(Value::Data{0, 1, 2, 3})},
        {"date", Value::date(636527167)},
        {"epoch", Value::date(-Value::kReferenceDateUnixTime)},
        {"array", Value(Value::Array{Value("a"), Value(1), Value(Value::Array{}), Value(Value::Dictionary{})})},
        {"nested", Value(Value::Dictionary{{"deeper", Value(Value::Dictionary{{"deepest", Value("x")}})}})},
    });
    EXPECT_EQ(*value, expected);
    // A leading UTF-8 byte order mark is skipped, and neither the XML declaration nor a version
    // attribute is needed.
    EXPECT_EQ(PropertyList::readXML(bytesOf("\xEF\xBB\xBF<plist><string>bom</string></plist>")), Value("bom"));
}

std::string nestedXML(std::size_t depth)
{
    std::string xml = "<plist>";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

TEST(PropertyListTests, DeepXMLIsRefusedBeforeParsing)
{
    EXPECT_EQ(PropertyList::readXML(bytesOf(nestedXML(PropertyList::kMaximumDepth))), nested(PropertyList::kMaximumDepth));
    // One level too many checks the exact limit, and 100000 checks that the depth is refused
    // before a recursive parser could run out of stack.
    for (std::size_t depth : {PropertyList::kMaximumDepth + 1, std::size_t(100000)}) {
        ErrorPtr error;
        EXPECT_FALSE(PropertyList::readXML(bytesOf(nestedXML(depth)), &error));
        expectError(error, PropertyList::kErrorTooDeep, "line 1: containers nested deeper than 512 levels");
    }
}

TEST(PropertyListTests, MalformedXMLIsRefusedWithAReason)
{
    // Several cases sit right at a limit: 9223372036854775808 is one past the largest 64-bit
    // integer, 2019 has no 29 February, 1e999 overflows a double, and AAE lacks the padding that
    // would make four characters. Leading zeros are refused rather than guessed at, since C rules
    // would read 010 as octal 8. The reference &#97; decodes to a, so duplicate keys have to be
    // found after decoding.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no property list"},
        {"garbage", "text outside a value"},
        {"<plist><string>open</plist>", "unexpected </plist>"},
        {"<plist><array><string>x</string></plist>", "unexpected </plist>"},
        {"<plist><string>x</string>", "ends inside an element"},
        {"<plist><string>x</string", "unterminated tag"},
        {"<plist><foo/></plist>", "unknown element <foo>"},
        {"<plist></plist>", "empty <plist>"},
        {"<plist><string>a</string><string>b</string></plist>", "more than one top-level value"},
        {"<plist><string>a</string></plist><plist/>", "content after the top-level value"},
        {"<plist><key>a</key></plist>", "<key> inside <plist>"},
        {"<plist><array>loose text</array></plist>", "text outside a value"},
        {"<plist><string>a<integer>1</integer></string></plist>", "<integer> inside a scalar element"},
        {"<plist><integer>abc</integer></plist>", "\"abc\" is not a 64-bit integer"},
        {"<plist><integer></integer></plist>", "\"\" is not a 64-bit integer"},
        {"<plist><integer>9223372036854775808</integer></plist>", "is not a 64-bit integer"},
        {"<plist><integer>-9223372036854775809</integer></plist>", "is not a 64-bit integer"},
        {"<plist><integer>12abc</integer></plist>", "is not a 64-bit integer"},
        {"<plist><integer>010</integer></plist>", "\"010\" is not a decimal integer without leading zeros"},
        {"<plist><integer>-007</integer></plist>", "is not a decimal integer without leading zeros"},
        {"<plist><real>fast</real></plist>", "\"fast\" is not a real number"},
        {"<plist><real>1e999</real></plist>", "is not a real number"},
        {"<plist><date>yesterday</date></plist>", "\"yesterday\" is not a date"},
        {"<plist><date>2020-13-01T00:00:00Z</date></plist>", "is not a date"},
        {"<plist><date>2019-02-29T00:00:00Z</date></plist>", "is not a date"},
        {"<plist><date>1900-01-01T00:00:00Z</date></plist>", "between 1932 and 2069"},
        {"<plist><data>!!!!</data></plist>", "is not base64 data"},
        {"<plist><data>AAE</data></plist>", "is not base64 data"},
        {"<plist><true>yes</true></plist>", "text inside a boolean"},
        {"<plist><dict><key>a</key></dict></plist>", "<key> without a value"},
        {"<plist><dict><key>a</key><key>b</key></dict></plist>", "<key> without a value"},
        {"<plist><dict><integer>1</integer><string>a</string></dict></plist>", "dictionary value without a <key>"},
        {"<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string></dict></plist>", "duplicate key"},
        {"<plist><dict><key>a</key><string>1</string><key>&#97;</key><string>2</string></dict></plist>", "duplicate key"},
        {"<plist><string>\xFF\xFE</string></plist>", "not valid UTF-8"},
        {"<plist><string>&bogus;</string></plist>", "does not parse"},
        {"<plist><!-- unterminated", "unterminated comment"},
    };
    for (const auto& [xml, message] : cases) {
        SCOPED_TRACE(xml);
        ErrorPtr error;
        // Uses the general read, so the empty and the garbage input also show that bytes without a
        // binary header are handled as XML.
        EXPECT_FALSE(PropertyList::read(bytesOf(xml), &error));
        expectError(error, PropertyList::kErrorMalformed, message);
    }
}

TEST(PropertyListTests, XMLWithACharacterXMLForbidsIsRefused)
{
    using namespace std::string_literals;
    // The s suffix keeps the full length of each literal; without it the string would end at the
    // embedded nul and the case would test cut XML instead. References are reported by their
    // decimal value: 0x1F as 31, and the surrogate 0xD800 as 55296. In the last case the letter a
    // is no decimal digit, and there is no x to make the number hexadecimal.
    const std::pair<std::string, std::string> cases[] = {
        {"<plist><string>a\0bc</string></plist>"s, "a character XML does not allow (0x00)"},
        {"<plist><string>a\x01</string></plist>"s, "a character XML does not allow (0x01)"},
        {"<plist><dict><key>k\0</key><string>v</string></dict></plist>"s, "(0x00)"},
        {"<plist><string>a&#0;b</string></plist>"s, "a reference to a character XML does not allow (0)"},
        {"<plist><string>a&#x1F;</string></plist>"s, "a reference to a character XML does not allow (31)"},
        {"<plist><string>&#xD800;</string></plist>"s, "does not allow (55296)"},
        {"<plist><string>&#12a;</string></plist>"s, "a character reference that does not parse"},
    };
    for (const auto& [xml, message] : cases) {
        SCOPED_TRACE(xml);
        ErrorPtr error;
        EXPECT_FALSE(PropertyList::read(bytesOf(xml), &error));
        expectError(error, PropertyList::kErrorMalformed, message);
    }
    // What XML allows still reads: tab, line ends and references to ordinary characters.
    const auto value = PropertyList::read(bytesOf("<plist><string>a\tb&#97;&#x263A;</string></plist>"s));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Value("a\tba\u263A"));
}

TEST(PropertyListTests, ReadPicksTheFormatByItsFirstBytes)
{
    std::optional<Bytes> binary = PropertyList::writeBinary(Value("binary"));
    ASSERT_TRUE(binary);
    EXPECT_EQ(PropertyList::read(*binary), Value("binary"));
    EXPECT_EQ(PropertyList::read(bytesOf("<plist><string>xml</string></plist>")), Value("xml"));

    ErrorPtr error;
    Bytes otherVersion = *binary;
    // Changes only the last digit of the version. The file must still be recognised as binary and
    // refused for its version, not passed on to the XML reader.
    otherVersion[7] = '1';
    EXPECT_FALSE(PropertyList::read(otherVersion, &error));
    expectError(error, PropertyList::kErrorMalformed, "unsupported version \"bplist01\"");
    // The error variable still holds the previous failure, so only the return value says anything
    // here. readXML does not switch formats by itself.
    EXPECT_FALSE(PropertyList::readXML(*binary, &error)) << "binary bytes are not XML";
}

} // namespace
