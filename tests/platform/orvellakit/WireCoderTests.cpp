/*
 * Checks the wire format layer by layer: values to bytes and back, messages to payloads, payloads
 * to frames, and finally which message may come when. Small builders put nodes together by hand,
 * so that decoding is tested on bytes the encoder would not write, and the expected bytes do not
 * come from the encoder itself. Two registered Codable classes serve as the objects that travel.
 * Most tests are tables whose rows name the case, so that a failure says which one broke. The
 * order tests feed a list of steps to one protocol object, where each verdict depends on the steps
 * before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYUnknownRequest.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/orvellakit/task/RLYWireProtocol.h"
#include "platform/services/Identity.h"

namespace {

// The smallest Codable object, with a single string field. The name given in codableFields is the
// key that appears on the wire, so renaming it changes the expected bytes below.
class WireTestModel : public Codable<WireTestModel> {
public:
    static constexpr std::string_view kClassName = "WireTestModel";
    std::string name;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("name", &WireTestModel::name)};
        return fields;
    }
};

// Covers a string, an integer, an optional value and a nested object, so one request takes the
// coder through several kinds of field.
class WireTestRequest : public Codable<WireTestRequest> {
public:
    static constexpr std::string_view kClassName = "WireTestRequest";
    std::string text;
    std::int64_t count = 0;
    std::optional<Value> payload;
    std::shared_ptr<WireTestModel> model;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("text", &WireTestRequest::text), field("count", &WireTestRequest::count),
                                              field("payload", &WireTestRequest::payload),
                                              field("model", &WireTestRequest::model)};
        return fields;
    }
};

// A class the coder allows but the registry cannot make.
constexpr std::string_view kUnregisteredClass = "WireTestUnregistered";

// An object with identity and no fields, like a certificate.
class OpaqueObject final : public Object {
public:
    std::string_view className() const override { return "OpaqueObject"; }
};

// These two objects register the classes during static initialization, before a test runs. The
// coder looks a class up by name when it decodes an object, so without them the round trips would
// be refused as not allowed.
const ClassRegistration<WireTestModel> modelRegistration;
const ClassRegistration<WireTestRequest> requestRegistration;

// The third name is allowed on purpose although it is not registered: decoding it gets past the
// list and fails at the registry. Errors decode with this coder without being listed.
RLYWireCoder coder()
{
    return RLYWireCoder({"WireTestModel", "WireTestRequest", std::string(kUnregisteredClass)});
}

std::shared_ptr<WireTestModel> model(std::string name)
{
    auto result = std::make_shared<WireTestModel>();
    result->name = std::move(name);
    return result;
}

// Fills every field. The negative count and the null inside the payload are values that a careless
// encoding would change, and the nested model puts an object inside an object.
std::shared_ptr<WireTestRequest> request(std::string text)
{
    auto result = std::make_shared<WireTestRequest>();
    result->text = std::move(text);
    result->count = -7;
    result->payload = Value(Value::Array{Value(), Value(1.5)});
    result->model = model("Ada");
    return result;
}

using Bytes = std::vector<std::uint8_t>;

// Builders for hand-made nodes.
Bytes operator+(Bytes a, const Bytes& b)
{
    // The left operand is taken by value, so a chain of + grows its own copy and the pieces named
    // in a test stay unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Big-endian, as lengths and counts are on the wire: 258 becomes 00 00 01 02.
Bytes be32(std::uint32_t n)
{
    return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}
// A length in bytes, not characters, followed by the bytes: \"hi\" gives 00 00 00 02 68 69. Class
// names and keys are written this way with no tag in front.
Bytes text(std::string_view s)
{
    return be32(std::uint32_t(s.size())) + Bytes(s.begin(), s.end());
}
// The same text with a tag ahead of it, which is the form a string takes where a value is
// expected.
Bytes stringNode(std::string_view s)
{
    return Bytes{RLYWireCoder::kTagString} + text(s);
}
Bytes integerNode(std::int64_t n)
{
    Bytes out{RLYWireCoder::kTagInteger};
    // Converted to unsigned before shifting, so that a negative number yields its two's complement
    // bytes, highest first: 1 gives seven 00 bytes and 01, while -2 gives seven FF bytes and FE.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(std::uint8_t(std::uint64_t(n) >> shift));
    return out;
}

// A failure to encode is recorded but does not stop the test; the caller then gets the bytes as
// the encoder left them.
Bytes encoded(const Value& value)
{
    Bytes out;
    ErrorPtr error;
    EXPECT_TRUE(RLYWireCoder::encode(value, out, &error)) << (error ? error->description() : "");
    return out;
}

// Wraps a null in the given number of arrays: 0 gives null and 2 gives [[null]]. Exactly
// kMaximumDepth levels must still pass, and one more must be refused, on both encoding and
// decoding.
Value deeplyNested(std::size_t levels)
{
    Value value;
    for (std::size_t i = 0; i < levels; ++i) value = Value(Value::Array{value});
    return value;
}

TEST(WireCoder, EveryKindOfValueRoundTrips)
{
    // An error inside an error, whose user info holds an object and a null, so errors are
    // exercised as containers too.
    auto failure = Error::wrapping("Outer", 3, Error::make("Inner", -1, {{"key", Value("value")}}),
                                   {{"object", Value(model("in an error"))}, {"null", Value()}});
    const std::vector<Value> values{
        Value(),
        Value(false),
        Value(true),
        Value(std::numeric_limits<std::int64_t>::min()),
        Value(std::numeric_limits<std::int64_t>::max()),
        Value(-0.0),
        Value(std::numeric_limits<double>::infinity()),
        Value(3.25),
        Value::date(-1.5e9),
        Value(""),
        Value("Grüße, 世界 🙂"),
        Value(Value::Data{}),
        Value(Value::Data{0, 255, 10}),
        Value(Value::Array{}),
        Value(Value::Dictionary{}),
        // Null inside a dictionary stays a value of its own, distinct from an absent key.
        Value(Value::Dictionary{{"null", Value()}, {"list", Value(Value::Array{Value(1), Value("two")})}}),
        Value(request("hello")),
        Value(failure),
        deeplyNested(RLYWireCoder::kMaximumDepth),
    };
    const RLYWireCoder wire = coder();
    for (const Value& value : values) {
        ErrorPtr error;
        std::optional<Value> back = wire.decode(encoded(value), &error);
        // The message reads the error only when decoding has failed, since streamed text is
        // evaluated only on failure.
        ASSERT_TRUE(back) << value << ": " << error->description();
        EXPECT_EQ(*back, value);
        // The kind is checked as well, so the test does not lean on == to tell apart values of
        // different kinds, such as an integer and a real.
        EXPECT_EQ(back->kind(), value.kind());
    }
    // -0.0 == 0.0, so the sign is checked on its own.
    EXPECT_TRUE(std::signbit(*wire.decode(encoded(Value(-0.0)))->real()));
}

// Pins the format itself. A round trip would still pass if encoder and decoder changed together;
// these fixed bytes would not.
TEST(WireCoder, NodesHaveTheDocumentedBytes)
{
    struct Case {
        Value value;
        Bytes bytes;
    };
    // Most tags are written as literals, so a changed constant shows up. The real 1.0 is 3F F0 and
    // six zero bytes, and the date 1.0 has the same eight bytes under another tag. An object is
    // its tag, class name and field count, then key and node for each field. An error has the same
    // shape with three fields in the order code, domain, userInfo, and the last is written even
    // when it is empty.
    const std::vector<Case> cases{
        {Value(), {0x00}},
        {Value(false), {0x01}},
        {Value(true), {0x02}},
        {Value(1), integerNode(1)},
        {Value(-2), {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {Value(1.0), {0x04, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {Value::date(1.0), {0x07, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {Value("hi"), stringNode("hi")},
        {Value(Value::Data{7}), Bytes{0x06} + be32(1) + Bytes{7}},
        {Value(Value::Array{Value(), Value(true)}), Bytes{0x08} + be32(2) + Bytes{0x00, 0x02}},
        {Value(Value::Dictionary{{"a", Value()}}), Bytes{0x09} + be32(1) + text("a") + Bytes{0x00}},
        {Value(model("x")), Bytes{0x0A} + text("WireTestModel") + be32(1) + text("name") + stringNode("x")},
        {Value(Error::make("D", 5)), Bytes{0x0A} + text("Error") + be32(3) + text("code") + integerNode(5) + text("domain") +
                                          stringNode("D") + text("userInfo") + Bytes{0x09} + be32(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(c.value), c.bytes) << c.value;
}

TEST(WireCoder, BadBytesAreRefusedWithTheReason)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::int64_t code;
    };
    // The array itself counts as a node, so kMaximumNodeCount elements make one too many: with a
    // limit of 4, four nulls and their array are 5 nodes. The elements are really there, as
    // otherwise the count would be refused as malformed instead.
    Bytes tooManyNodes = Bytes{0x08} + be32(RLYWireCoder::kMaximumNodeCount);
    tooManyNodes.resize(tooManyNodes.size() + RLYWireCoder::kMaximumNodeCount, 0x00);
    // One level deeper than allowed: the deepest value the encoder writes, wrapped once more.
    const Bytes tooDeep = Bytes{0x08} + be32(1) + encoded(deeplyNested(RLYWireCoder::kMaximumDepth));
    // The code separates broken bytes from values that are well formed but too deep, too large or
    // of a class that may not be decoded. C3 opens a two-byte UTF-8 sequence that 28 cannot
    // continue, and FF occurs nowhere in UTF-8. The 40 zero bytes after the huge dictionary count
    // would hold only eight entries of an empty key and a null, five bytes each.
    const std::vector<Case> cases{
        {"nothing", {}, kRLYWireErrorMalformed},
        {"unknown tag", {0x0B}, kRLYWireErrorMalformed},
        {"truncated integer", {0x03, 0, 0}, kRLYWireErrorMalformed},
        {"truncated string", Bytes{0x05} + be32(5) + Bytes{'a'}, kRLYWireErrorMalformed},
        {"string that is not UTF-8", Bytes{0x05} + be32(2) + Bytes{0xC3, 0x28}, kRLYWireErrorMalformed},
        {"key that is not UTF-8", Bytes{0x09} + be32(1) + be32(1) + Bytes{0xFF, 0x00}, kRLYWireErrorMalformed},
        {"duplicate key", Bytes{0x09} + be32(2) + text("k") + Bytes{0x00} + text("k") + Bytes{0x01}, kRLYWireErrorMalformed},
        // A count the bytes cannot hold is refused before room is made for it.
        {"huge array count", Bytes{0x08} + be32(0xFFFFFFFF), kRLYWireErrorMalformed},
        {"huge dictionary count", Bytes{0x09} + be32(0xFFFFFFFF) + Bytes(40, 0), kRLYWireErrorMalformed},
        {"huge data length", Bytes{0x06} + be32(0xFFFFFFFF), kRLYWireErrorMalformed},
        {"too deep", tooDeep, kRLYWireErrorTooDeep},
        {"too many nodes", tooManyNodes, kRLYWireErrorTooLarge},
        {"bytes after the value", {0x00, 0x00}, kRLYWireErrorMalformed},
        {"class not allowed", Bytes{0x0A} + text("OVKSomethingElse") + be32(0), kRLYWireErrorClassNotAllowed},
        {"class not registered", Bytes{0x0A} + text(kUnregisteredClass) + be32(0), kRLYWireErrorClassNotAllowed},
        {"empty class name", Bytes{0x0A} + text("") + be32(0), kRLYWireErrorMalformed},
        {"field of the wrong kind", Bytes{0x0A} + text("WireTestModel") + be32(1) + text("name") + integerNode(1), kRLYWireErrorMalformed},
        {"error without a domain", Bytes{0x0A} + text("Error") + be32(1) + text("code") + integerNode(1), kRLYWireErrorMalformed},
        {"error with a stray field", Bytes{0x0A} + text("Error") + be32(3) + text("code") + integerNode(1) + text("domain") +
                                         stringNode("D") + text("extra") + Bytes{0x00},
         kRLYWireErrorMalformed},
        {"disallowed object deep inside", Bytes{0x08} + be32(1) + Bytes{0x09} + be32(1) + text("k") + Bytes{0x0A} + text("Nope") + be32(0),
         kRLYWireErrorClassNotAllowed},
    };
    const RLYWireCoder wire = coder();
    for (const Case& c : cases) {
        // Declared inside the loop, so that the check for an error cannot be met by one left over
        // from an earlier case.
        ErrorPtr error;
        EXPECT_FALSE(wire.decode(c.bytes, &error)) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_TRUE(error->is(kRLYWireErrorDomain, c.code)) << c.what << ": " << error->description();
    }
}

TEST(WireCoder, ACertificateTravelsAsItsDERBytesAndOnlyWhereItIsAllowed)
{
    auto identity = Identity::createSelfSigned("leader: Ms Wire", {}, nullptr);
    ASSERT_TRUE(identity);
    // A certificate is not one of the Codable classes declared here, yet it has a wire form of its
    // own: an object with the single field \"der\".
    const Value anchors(Value::Array{Value(std::shared_ptr<const Object>(identity->certificate()))});
    Bytes bytes;
    ASSERT_TRUE(RLYWireCoder::encode(anchors, bytes));

    ErrorPtr error;
    std::optional<Value> read = RLYWireCoder({"Certificate"}).decode(bytes, &error);
    ASSERT_TRUE(read) << error->description();
    ASSERT_EQ(read->array()->size(), 1u);
    // The object comes back under its base type; the cast proves that a real Certificate was built
    // and not merely something with equal bytes.
    auto certificate = std::dynamic_pointer_cast<const Certificate>(read->array()->front().object());
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->der(), identity->certificate()->der());
    EXPECT_EQ(*read, anchors);

    // The same bytes that were just read are refused when the set of classes is empty, so it is
    // the set and not the content that decides.
    EXPECT_FALSE(RLYWireCoder(RLYWireCoder::ClassSet{}).decode(bytes, &error));
    EXPECT_TRUE(error->is(kRLYWireErrorDomain, kRLYWireErrorClassNotAllowed));
    // The argument starts with the field count and goes on with the fields, so each case can state
    // a count of its own.
    const auto certificateNode = [](Bytes fields) { return Bytes{RLYWireCoder::kTagObject} + text("Certificate") + fields; };
    const Bytes der(identity->certificate()->der().begin(), identity->certificate()->der().end());
    const Bytes derNode = Bytes{RLYWireCoder::kTagData} + be32(std::uint32_t(der.size())) + der;
    // Each node breaks one rule. The last one carries the genuine DER bytes, so only the extra
    // field can be the reason for its refusal.
    const struct {
        const char* name;
        Bytes node;
    } refused[] = {
        {"no DER", certificateNode(be32(0))},
        {"not DER", certificateNode(be32(1) + text("der") + Bytes{RLYWireCoder::kTagData} + be32(3) + Bytes{1, 2, 3})},
        {"DER as a string", certificateNode(be32(1) + text("der") + stringNode("MIIB"))},
        {"a field more", certificateNode(be32(2) + text("der") + derNode + text("extra") + stringNode("x"))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RLYWireCoder({"Certificate"}).decode(c.node, &error));
        EXPECT_TRUE(error->is(kRLYWireErrorDomain, kRLYWireErrorMalformed));
    }
}

TEST(WireCoder, ValuesWithoutAWireFormAreRefusedWhole)
{
    const std::vector<std::pair<const char*, Value>> cases{
        {"opaque object", Value(Value::Dictionary{{"certificate", Value(std::make_shared<OpaqueObject>())}})},
        {"unknown request", Value(std::make_shared<RLYUnknownRequest>("OVKSomeRequest"))},
        {"invalid UTF-8", Value(Value::Array{Value(std::string("\xC3\x28"))})},
        {"too deep", deeplyNested(RLYWireCoder::kMaximumDepth + 1)},
    };
    for (const auto& [what, value] : cases) {
        // Starts with a byte in place, as when several values share one buffer. The encoder may
        // have written a dictionary or array header before it meets the part it cannot encode, and
        // all of that has to go while AB stays.
        Bytes out{0xAB};
        ErrorPtr error;
        EXPECT_FALSE(RLYWireCoder::encode(value, out, &error)) << what;
        EXPECT_EQ(out, Bytes{0xAB}) << what << ": what was written is taken back";
        ASSERT_TRUE(error) << what;
        // Only the domain is compared, as the reasons differ from case to case.
        EXPECT_EQ(error->domain(), kRLYWireErrorDomain) << what;
    }
}

// MARK: - Messages

void expectSameMessage(const RLYWireMessage& a, const RLYWireMessage& b)
{
    // The checks do not stop at the first difference, so one failure shows every field that was
    // lost.
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.interfaceName, b.interfaceName);
    EXPECT_EQ(a.sessionUUID, b.sessionUUID);
    EXPECT_EQ(Value(a.userInfo), Value(b.userInfo));
    EXPECT_EQ(a.requestID, b.requestID);
    // Requests are held by pointer, and a decoded one is a new object. Wrapping both in a Value
    // compares their content; a missing request becomes null, so it differs from one that is
    // present.
    EXPECT_EQ(a.request ? Value(std::shared_ptr<const Object>(a.request)) : Value(),
              b.request ? Value(std::shared_ptr<const Object>(b.request)) : Value());
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.completedUnitCount, b.completedUnitCount);
    EXPECT_EQ(a.totalUnitCount, b.totalUnitCount);
    EXPECT_EQ(a.result, b.result);
    // Handled like the request: a null error becomes a null value, so \"no error\" and \"an
    // error\" cannot be taken for each other.
    EXPECT_EQ(a.error ? Value(a.error) : Value(), b.error ? Value(b.error) : Value());
    EXPECT_EQ(a.callID, b.callID);
    EXPECT_EQ(Value(a.values), Value(b.values));
    // No list and an empty list are different answers, and the comparison keeps them apart: the
    // order tests let a configuration server send the first and refuse it the second.
    EXPECT_EQ(a.resumedRequestIDs, b.resumedRequestIDs);
}

// Holds at least one message of each of the eleven kinds, with variants for parts that may be
// missing: session UUID, error, and resumed requests left out, empty or filled. A new kind should
// be added here, since both the round trip and the splitting test draw on this list.
std::vector<RLYWireMessage> everyKindOfMessage()
{
    const UUID session = UUID::random();
    // One key carries null, so both tests also show that null in user info is not dropped.
    const Value::Dictionary info{{"OVKTaskClientSessionTokenUserInfoKey", Value("token")}, {"absentIsNotNull", Value()}};
    return {
        RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, session, info),
        RLYWireMessage::makeHandshake(RLYWireMessage::kConfigurationInterface, std::nullopt, {}),
        RLYWireMessage::makeHandshakeReply(session, info),
        RLYWireMessage::makeHandshakeReply(std::nullopt, {}, Error::make("LMQErrorDomain", 3)),
        RLYWireMessage::makeHandshakeReply(session, {}, nullptr, std::vector<std::int64_t>{}),
        RLYWireMessage::makeHandshakeReply(session, info, nullptr, std::vector<std::int64_t>{7, -2, 3}),
        RLYWireMessage::makeRequest(std::numeric_limits<std::int64_t>::max(), request("do it")),
        RLYWireMessage::makeCancel(-4),
        RLYWireMessage::makeRequestNotification(9, "com.quillon.progress", info),
        RLYWireMessage::makeProgress(9, 3, 10),
        RLYWireMessage::makeEnd(9, Value(model("result")), nullptr),
        RLYWireMessage::makeEnd(10, Value(), Error::make("RLYErrorDomain", 404)),
        RLYWireMessage::makeSessionNotification("com.quillon.learnerd.configuration.didchange", info),
        RLYWireMessage::makeInvalidate(Error::make("RLYErrorDomain", 4)),
        RLYWireMessage::makeInvalidate(nullptr),
        RLYWireMessage::makeCall(1, "fetchConfiguration", {Value(Value::Dictionary{{"a", Value(1)}}), Value()}),
        RLYWireMessage::makeReply(1, {Value(Value::Dictionary{}), Value(Error::make("OVKErrorDomain", 7))}),
    };
}

TEST(WireMessage, EveryKindRoundTripsThroughAFrame)
{
    const RLYWireCoder wire = coder();
    for (const RLYWireMessage& message : everyKindOfMessage()) {
        SCOPED_TRACE(message.description());
        Bytes frame;
        ErrorPtr error;
        ASSERT_TRUE(RLYFraming::appendFrame(message, frame, &error)) << error->description();
        RLYFraming reader;
        std::vector<Bytes> payloads;
        ASSERT_TRUE(reader.append(frame, payloads, &error));
        ASSERT_EQ(payloads.size(), 1u);
        // One whole frame went in, so nothing may be left waiting in the reader.
        EXPECT_FALSE(reader.hasPartialFrame());
        // The payload is what follows the frame's length header and starts with the byte for the
        // message's kind.
        std::optional<RLYWireMessage> back = RLYWireMessage::decode(payloads[0], wire, &error);
        ASSERT_TRUE(back) << error->description();
        expectSameMessage(*back, message);
    }
}

// In the request slot an unlisted class is not an error. The message decodes with a placeholder
// that knows only the class name, and the identifier 5 survives, so the receiver still has what it
// needs to answer that one request.
TEST(WireMessage, AnUnservedRequestKeepsItsClassNameAndDropsItsFields)
{
    // The fields hold an object of a class nobody allows: it is checked for form, then dropped.
    Bytes payload = Bytes{std::uint8_t(RLYWireMessage::Kind::Request)} + integerNode(5) + Bytes{0x0A} + text("OVKNotServedRequest") +
                    be32(1) + text("inner") + Bytes{0x0A} + text("Nope") + be32(0);
    ErrorPtr error;
    std::optional<RLYWireMessage> message = RLYWireMessage::decode(payload, coder(), &error);
    ASSERT_TRUE(message) << error->description();
    ASSERT_TRUE(std::dynamic_pointer_cast<RLYUnknownRequest>(message->request));
    EXPECT_EQ(message->request->className(), "OVKNotServedRequest");
    EXPECT_EQ(message->requestID, 5);

    // Outside the request slot the same object ends the message.
    Bytes asResult = Bytes{std::uint8_t(RLYWireMessage::Kind::End)} + integerNode(5) + Bytes{0x0A} + text("OVKNotServedRequest") +
                     be32(0) + Bytes{0x00};
    // A result has no such placeholder, so the list of allowed classes applies in full and the
    // whole message is refused.
    EXPECT_FALSE(RLYWireMessage::decode(asResult, coder(), &error));
    EXPECT_TRUE(error->is(kRLYWireErrorDomain, kRLYWireErrorClassNotAllowed));
}

// A handshake reply whose resumed requests are `resumed`, as they stand on the wire.
Bytes resumedReply(const Value& resumed)
{
    // The slots ahead of the resumed requests hold well-formed values, with nulls where there is
    // nothing to say, so the last slot alone decides whether the payload decodes.
    return Bytes{std::uint8_t(RLYWireMessage::Kind::HandshakeReply)} + integerNode(1) + Bytes{RLYWireCoder::kTagNull} +
           encoded(Value(Value::Dictionary{})) + Bytes{RLYWireCoder::kTagNull} + encoded(resumed);
}

TEST(WireMessage, BadPayloadsAreRefusedWithTheReason)
{
    // The kind is a bare byte at the front of the payload, not a tagged node like the fields
    // behind it.
    auto kind = [](RLYWireMessage::Kind k) { return Bytes{std::uint8_t(k)}; };
    Bytes validRequest;
    ASSERT_TRUE(RLYWireMessage::makeRequest(1, request("x")).encode(validRequest));
    // Starting from a valid request means that the single altered field is the only possible
    // reason for the refusal.
    Bytes badFields = validRequest;
    // The request's "count" field, an integer, becomes a string's tag: the served class refuses it.
    const Bytes countKey = text("count");
    // The key is searched for together with its length prefix, so the match ends exactly where the
    // field's tag begins.
    auto at = std::search(badFields.begin(), badFields.end(), countKey.begin(), countKey.end());
    ASSERT_NE(at, badFields.end());
    *(at + static_cast<std::ptrdiff_t>(countKey.size())) = RLYWireCoder::kTagNull;
    // The key takes 9 bytes, so the tag sits at offset 9 and the integer's eight bytes at 10 to
    // 17. With those removed, the field is a complete null node: it is refused for its kind, not
    // because of stray bytes behind it.
    badFields.erase(at + static_cast<std::ptrdiff_t>(countKey.size()) + 1, at + static_cast<std::ptrdiff_t>(countKey.size()) + 9);

    struct Case {
        const char* what;
        Bytes payload;
        std::int64_t code;
    };
    // A kind byte outside the known range has its own code, while faults in the fields are
    // malformed. The request whose fields do not decode is of a served class, and that is what
    // makes it an error, since the fields of an unserved class are dropped. The repeated
    // identifier 4 is not next to its twin, so comparing neighbours would not find it.
    const std::vector<Case> cases{
        {"empty payload", {}, kRLYWireErrorMalformed},
        {"kind zero", {0x00}, kRLYWireErrorUnknownMessageKind},
        {"kind past the last", {0x0C}, kRLYWireErrorUnknownMessageKind},
        {"kind 255", {0xFF, 0x00}, kRLYWireErrorUnknownMessageKind},
        {"missing field", kind(RLYWireMessage::Kind::Cancel), kRLYWireErrorMalformed},
        {"field of the wrong kind", kind(RLYWireMessage::Kind::Cancel) + stringNode("1"), kRLYWireErrorMalformed},
        {"bytes after the last field", kind(RLYWireMessage::Kind::Cancel) + integerNode(1) + Bytes{0x00}, kRLYWireErrorMalformed},
        {"session UUID that does not parse", kind(RLYWireMessage::Kind::Handshake) + integerNode(1) + stringNode("task") +
                                                 stringNode("not-a-uuid") + Bytes{0x09} + be32(0),
         kRLYWireErrorMalformed},
        {"request that is not an object", kind(RLYWireMessage::Kind::Request) + integerNode(1) + stringNode("WireTestRequest"),
         kRLYWireErrorMalformed},
        {"served request whose fields do not decode", badFields, kRLYWireErrorMalformed},
        {"error slot holding a model", kind(RLYWireMessage::Kind::Invalidate) + encoded(Value(model("m"))), kRLYWireErrorMalformed},
        {"resumed requests that are not integers", resumedReply(Value::Array{Value(1), Value("2")}), kRLYWireErrorMalformed},
        {"a resumed request named twice", resumedReply(Value::Array{Value(4), Value(1), Value(4)}), kRLYWireErrorMalformed},
        {"resumed requests that are no array", resumedReply(Value(Value::Dictionary{})), kRLYWireErrorMalformed},
    };
    for (const Case& c : cases) {
        ErrorPtr error;
        EXPECT_FALSE(RLYWireMessage::decode(c.payload, coder(), &error)) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_TRUE(error->is(kRLYWireErrorDomain, c.code)) << c.what << ": " << error->description();
    }
}

// MARK: - Frames

TEST(WireFraming, FramesSplitAnywhereComeOutWhole)
{
    Bytes stream;
    // Offsets in the stream at which a whole number of frames has been read. At these, and nowhere
    // else, the reader must hold no partial frame.
    std::set<std::size_t> frameEnds{0};
    const std::vector<RLYWireMessage> messages = everyKindOfMessage();
    for (const RLYWireMessage& message : messages) {
        ASSERT_TRUE(RLYFraming::appendFrame(message, stream));
        frameEnds.insert(stream.size());
    }
    // Length headers are four bytes. Chunks of 1 and 3 cut through them, 4 can deliver a header
    // without its payload, 7 shifts the cuts from frame to frame, and the full size delivers all
    // frames in one call.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(7), stream.size()}) {
        RLYFraming reader;
        std::vector<Bytes> payloads;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk may be shorter: a stream of 10 bytes in chunks of 4 is read as 4, 4
            // and 2.
            const std::size_t size = std::min(chunk, stream.size() - at);
            // The reader adds to the list it is given, so the payloads gather over all calls, and
            // one call may add none, one or several.
            ASSERT_TRUE(reader.append(std::span(stream).subspan(at, size), payloads));
            EXPECT_EQ(reader.hasPartialFrame(), !frameEnds.contains(at + size)) << chunk;
        }
        ASSERT_EQ(payloads.size(), messages.size()) << chunk;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            Bytes expected;
            ASSERT_TRUE(messages[i].encode(expected));
            EXPECT_EQ(payloads[i], expected);
        }
    }
}

// No payload follows these headers, so the length alone has to cause the refusal, before the
// reader waits or makes room for what was announced. Zero is refused as well, since a payload
// needs at least the byte for its kind.
TEST(WireFraming, LengthsPastTheLimitAreRefusedFromTheHeader)
{
    struct Case {
        Bytes header;
        std::int64_t code;
    };
    const std::vector<Case> cases{
        {be32(RLYFraming::kMaximumFrameSize + 1), kRLYWireErrorTooLarge},
        {be32(0xFFFFFFFF), kRLYWireErrorTooLarge},
        {be32(0), kRLYWireErrorMalformed},
    };
    for (const Case& c : cases) {
        // A good frame first: it is handed out before the bad header fails the stream.
        Bytes stream;
        ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeCancel(1), stream));
        stream = stream + c.header;
        RLYFraming reader;
        std::vector<Bytes> payloads;
        ErrorPtr error;
        EXPECT_FALSE(reader.append(stream, payloads, &error));
        // A false return does not mean that nothing was read: payloads completed before the bad
        // header are in the list and still count.
        EXPECT_EQ(payloads.size(), 1u);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(kRLYWireErrorDomain, c.code)) << error->description();
        EXPECT_TRUE(reader.hasFailed());
        // Failure is final. Once a length has been refused there is no telling where the next
        // frame starts, so further bytes are turned down too.
        EXPECT_FALSE(reader.append(Bytes{0x00}, payloads));
    }
    // The writer keeps to the same limit.
    Bytes out;
    ErrorPtr error;
    // The data alone is as large as a frame may be, so the kind, identifier and tags around it
    // push the payload over the limit.
    auto big = RLYWireMessage::makeReply(1, {Value(Value::Data(RLYFraming::kMaximumFrameSize))});
    EXPECT_FALSE(RLYFraming::appendFrame(big, out, &error));
    // A refused message leaves nothing in the output, not even the header, so the frames of other
    // messages in a shared buffer stay intact.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(error->is(kRLYWireErrorDomain, kRLYWireErrorTooLarge));
}

// MARK: - Order of messages

struct Step {
    RLYWireMessage message;
    // Seen from the side under test: in the server's scenarios an outgoing step is one the server
    // sends, in the client's one the client sends.
    bool outgoing;
    RLYWireProtocol::Verdict verdict;  // for an outgoing step: Deliver = may be sent, Fail = refused
    // Zero means that the step does not check for an error.
    std::int64_t code = 0;
};

// All steps go through the same protocol object, so each verdict rests on the state left by those
// before it. The steps also go on after a Fail, so a refused message must not change which
// requests are open.
void run(RLYWireProtocol& protocol, const std::vector<Step>& steps, const char* name)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ErrorPtr error;
        SCOPED_TRACE(std::string(name) + " step " + std::to_string(i) + " " + step.message.description());
        if (step.outgoing) {
            // checkOutgoing answers only yes or no, so Deliver is matched against true and any
            // other verdict against false.
            EXPECT_EQ(protocol.checkOutgoing(step.message, &error), step.verdict == RLYWireProtocol::Verdict::Deliver);
        } else {
            EXPECT_EQ(protocol.checkIncoming(step.message, &error), step.verdict);
        }
        if (step.code) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(kRLYWireErrorDomain, step.code)) << error->description();
        }
    }
}

TEST(WireProtocol, ServerOrderOfMessages)
{
    using V = RLYWireProtocol::Verdict;
    using M = RLYWireMessage;
    auto taskHandshake = M::makeHandshake(M::kTaskInterface, std::nullopt, {});
    // A copy that differs in nothing but its version, so the refusal cannot come from the
    // interface or the session.
    auto oldHandshake = taskHandshake;
    oldHandshake.version = 2;
    struct Scenario {
        const char* name;
        std::string_view served;
        std::vector<Step> steps;
    };
    // Identifiers in the task session: 1 opens with the client's request, may be answered only
    // after the handshake reply, and is free again once its End is sent. For 2, which never
    // opened, the client's cancel is ignored, as it may cross an End on the way, but progress sent
    // by the server is refused. In the resumed session the reply opens 3 and 4 beside 9, which the
    // client had already sent; 4 is closed by its End and 5 was never open.
    const std::vector<Scenario> scenarios{
        {"request before the handshake", M::kTaskInterface, {{M::makeRequest(1, request("x")), false, V::Fail, kRLYWireErrorUnexpectedMessage}}},
        {"second handshake", M::kTaskInterface,
         {{taskHandshake, false, V::Deliver}, {taskHandshake, false, V::Fail, kRLYWireErrorUnexpectedMessage}}},
        {"other version", M::kTaskInterface, {{oldHandshake, false, V::Fail, kRLYWireErrorUnsupportedVersion}}},
        {"interface not served", M::kConfigurationInterface, {{taskHandshake, false, V::Fail, kRLYWireErrorInterfaceUnavailable}}},
        {"refusal before the handshake", M::kTaskInterface,
         {{M::makeHandshakeReply(std::nullopt, {}, Error::make("LMQErrorDomain", 3)), true, V::Deliver}}},
        {"acceptance before the handshake", M::kTaskInterface, {{M::makeHandshakeReply(std::nullopt, {}), true, V::Fail}}},
        {"a task session", M::kTaskInterface,
         {{taskHandshake, false, V::Deliver},
          {M::makeRequest(1, request("x")), false, V::Deliver},  // a client need not wait for the reply
          {M::makeEnd(1, Value(), nullptr), true, V::Fail},      // nor may the server answer before it
          {M::makeHandshakeReply(std::nullopt, {}), true, V::Deliver},
          {M::makeHandshakeReply(std::nullopt, {}), true, V::Fail},
          {M::makeRequest(1, request("x")), false, V::Fail, kRLYWireErrorDuplicateIdentifier},
          {M::makeCancel(2), false, V::Ignore},
          {M::makeRequestNotification(2, "n", {}), false, V::Ignore},
          {M::makeCancel(1), false, V::Deliver},
          {M::makeProgress(1, 1, 2), true, V::Deliver},
          {M::makeProgress(2, 1, 2), true, V::Fail},
          {M::makeEnd(1, Value(), nullptr), true, V::Deliver},
          {M::makeEnd(1, Value(), nullptr), true, V::Fail},
          {M::makeRequest(1, request("again")), false, V::Deliver},  // an ended identifier may be used again
          {M::makeSessionNotification("n", {}), false, V::Deliver},
          {M::makeCall(1, "fetchConfiguration", {}), false, V::Fail, kRLYWireErrorUnexpectedMessage},
          {M::makeEnd(3, Value(), nullptr), false, V::Fail, kRLYWireErrorUnexpectedMessage},
          {M::makeReply(1, {}), true, V::Fail},
          {M::makeInvalidate(nullptr), true, V::Deliver}}},
        {"a configuration client", M::kConfigurationInterface,
         {{M::makeHandshake(M::kConfigurationInterface, std::nullopt, {}), false, V::Deliver},
          {M::makeHandshakeReply(std::nullopt, {}), true, V::Deliver},
          {M::makeCall(7, "a", {}), false, V::Deliver},
          {M::makeCall(7, "b", {}), false, V::Fail, kRLYWireErrorDuplicateIdentifier},
          {M::makeRequest(1, request("x")), false, V::Fail, kRLYWireErrorUnexpectedMessage},
          {M::makeSessionNotification("n", {}), true, V::Fail},
          {M::makeReply(7, {}), true, V::Deliver},
          {M::makeReply(7, {}), true, V::Fail}}},
        {"a resumed task session", M::kTaskInterface,
         {{taskHandshake, false, V::Deliver},
          {M::makeRequest(9, request("new")), false, V::Deliver},
          {M::makeHandshakeReply(std::nullopt, {}, nullptr, std::vector<std::int64_t>{3, 4}), true, V::Deliver},
          {M::makeProgress(3, 1, 2), true, V::Deliver},  // the resumed requests are open on this connection
          {M::makeEnd(4, Value(), nullptr), true, V::Deliver},
          {M::makeCancel(3), false, V::Deliver},
          {M::makeCancel(4), false, V::Ignore},
          {M::makeEnd(9, Value(), nullptr), true, V::Deliver},
          {M::makeEnd(5, Value(), nullptr), true, V::Fail}}},
        {"requests resumed on the configuration interface", M::kConfigurationInterface,
         {{M::makeHandshake(M::kConfigurationInterface, std::nullopt, {}), false, V::Deliver},
          {M::makeHandshakeReply(std::nullopt, {}, nullptr, std::vector<std::int64_t>{}), true, V::Fail}}},
    };
    for (const Scenario& scenario : scenarios) {
        // A new object for each scenario, so that no handshake or open identifier carries over.
        RLYWireProtocol protocol(RLYWireProtocol::Side::Server);
        // Set before the first step, because the handshake is judged against the interface served
        // here.
        protocol.setServedInterface(scenario.served);
        run(protocol, scenario.steps, scenario.name);
    }
}

TEST(WireProtocol, ClientOrderOfMessages)
{
    using V = RLYWireProtocol::Verdict;
    using M = RLYWireMessage;
    RLYWireProtocol protocol(RLYWireProtocol::Side::Client);
    // A refused handshake does not use up the client's one handshake: the next, for a known
    // interface, goes through. Request 1 may then be sent ahead of the reply, but messages about
    // it are not accepted until the reply has come.
    run(protocol,
        {{M::makeRequest(1, request("x")), true, V::Fail},
         {M::makeHandshake("elsewhere", std::nullopt, {}), true, V::Fail},
         {M::makeHandshake(M::kTaskInterface, std::nullopt, {}), true, V::Deliver},
         {M::makeRequest(1, request("x")), true, V::Deliver},
         {M::makeRequest(1, request("x")), true, V::Fail},
         {M::makeProgress(1, 0, 1), false, V::Fail, kRLYWireErrorUnexpectedMessage}},
        "before the reply");
    RLYWireProtocol answered(RLYWireProtocol::Side::Client);
    // The client is stricter than the server about unknown identifiers. Once End has closed 4, a
    // second End is a failure and not ignored, since after its End the server has nothing more to
    // say about that request. Requests and handshake replies also have a fixed direction or place,
    // so the last two steps fail.
    run(answered,
        {{M::makeHandshake(M::kTaskInterface, std::nullopt, {}), true, V::Deliver},
         {M::makeHandshakeReply(std::nullopt, {}), false, V::Deliver},
         {M::makeRequest(4, request("x")), true, V::Deliver},
         {M::makeProgress(4, 0, 1), false, V::Deliver},
         {M::makeEnd(4, Value(), nullptr), false, V::Deliver},
         {M::makeEnd(4, Value(), nullptr), false, V::Fail, kRLYWireErrorUnexpectedMessage},
         {M::makeCancel(4), true, V::Fail},
         {M::makeRequest(5, request("x")), false, V::Fail, kRLYWireErrorUnexpectedMessage},
         {M::makeHandshakeReply(std::nullopt, {}), false, V::Fail, kRLYWireErrorUnexpectedMessage}},
        "after the reply");
    RLYWireProtocol resumed(RLYWireProtocol::Side::Client);
    // After the reply, 2 and 5 from its list and 8, sent ahead of it, are open alike. That is why
    // 5 can be cancelled though this connection never sent it, a new request may not take 2, and
    // an End for 3 is refused.
    run(resumed,
        {{M::makeHandshake(M::kTaskInterface, UUID::random(), {}), true, V::Deliver},
         {M::makeRequest(8, request("new")), true, V::Deliver},
         {M::makeHandshakeReply(std::nullopt, {}, nullptr, std::vector<std::int64_t>{2, 5}), false, V::Deliver},
         {M::makeRequestNotification(2, "n", {}), false, V::Deliver},
         {M::makeCancel(5), true, V::Deliver},
         {M::makeEnd(5, Value(), nullptr), false, V::Deliver},
         {M::makeEnd(8, Value(), nullptr), false, V::Deliver},
         {M::makeRequest(2, request("x")), true, V::Fail},
         {M::makeEnd(3, Value(), nullptr), false, V::Fail, kRLYWireErrorUnexpectedMessage}},
        "resumed");
    // A server that resumes a request the client has just sent again breaks the order.
    RLYWireProtocol clashing(RLYWireProtocol::Side::Client);
    // Identifier 2 is already open from the client's request when the reply names it as resumed,
    // so later messages about 2 could mean either one.
    run(clashing,
        {{M::makeHandshake(M::kTaskInterface, UUID::random(), {}), true, V::Deliver},
         {M::makeRequest(2, request("again")), true, V::Deliver},
         {M::makeHandshakeReply(std::nullopt, {}, nullptr, std::vector<std::int64_t>{2}), false, V::Fail,
          kRLYWireErrorDuplicateIdentifier}},
        "clashing");
}

}  // namespace
