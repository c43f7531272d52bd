/*
 * Turns a message into the bytes of one payload and back, and builds messages of each kind.
 * Encoding writes the kind byte and passes that kind's fields through one Writer; decoding checks
 * the kind byte and has a FieldReader pull the same fields through one Reader. The bytes carry
 * neither field names nor a field count, so the switches in encode and decode must list the same
 * fields in the same order. Whether a message is in order at this point of the connection is not
 * judged here.
 */
#include "platform/orvellakit/task/RLYWireMessage.h"

#include <algorithm>
#include <utility>

#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireError.h"

namespace {

using Kind = RLYWireMessage::Kind;

// An absent error becomes a null node rather than being left out, so the field keeps its place in
// the fixed order. FieldReader::error turns null back into nullptr.
Value errorValue(const ErrorPtr& error)
{
    return error ? Value(error) : Value();
}

Value uuidValue(const std::optional<UUID>& uuid)
{
    return uuid ? Value(uuid->string()) : Value();
}

Value identifiersValue(const std::optional<std::vector<std::int64_t>>& identifiers)
{
    // Null and an empty array say different things: null that no session was resumed, an empty
    // array that one was resumed with no request still open.
    if (!identifiers) return Value();
    Value::Array array;
    array.reserve(identifiers->size());
    for (std::int64_t identifier : *identifiers) array.emplace_back(identifier);
    return Value(std::move(array));
}

// Reads the fields of one message in their order, naming the field that fails.
class FieldReader {
public:
    FieldReader(RLYWireCoder::Reader& reader, Kind kind, ErrorPtr* error) : mReader(reader), mKind(kind), mError(error) {}

    bool integer(std::string_view field, std::int64_t& out)
    {
        return take(field, "an integer", [&](Value& value) {
            if (auto number = value.integer()) out = *number;
            return value.isInteger();
        });
    }
    bool string(std::string_view field, std::string& out)
    {
        return take(field, "a string", [&](Value& value) {
            // Moving the text out leaves the node a string, so the isString test afterwards still
            // answers for what was read. The dictionary and array readers rely on the same.
            if (auto* text = value.string()) out = std::move(*text);
            return value.isString();
        });
    }
    bool dictionary(std::string_view field, Value::Dictionary& out)
    {
        return take(field, "a dictionary", [&](Value& value) {
            if (auto* dictionary = value.dictionary()) out = std::move(*dictionary);
            return value.isDictionary();
        });
    }
    bool array(std::string_view field, Value::Array& out)
    {
        return take(field, "an array", [&](Value& value) {
            if (auto* array = value.array()) out = std::move(*array);
            return value.isArray();
        });
    }
    bool any(Value& out)
    {
        // A node of whatever kind will do, null included, so extract cannot fail and the empty
        // names never reach an error text.
        return take("", "", [&](Value& value) {
            out = std::move(value);
            return true;
        });
    }
    bool error(std::string_view field, ErrorPtr& out)
    {
        return take(field, "an error or null", [&](Value& value) {
            // out is empty for null as well as for a node that holds no Error; the isNull test
            // tells a valid absence from a wrong kind.
            out = value.objectAs<Error>();
            return value.isNull() || out;
        });
    }
    bool uuid(std::string_view field, std::optional<UUID>& out)
    {
        return take(field, "a UUID string or null", [&](Value& value) {
            // A string that does not parse as a UUID leaves out empty and is refused. For null,
            // out is not touched, so the caller must pass an empty optional, as decode does with
            // its new message.
            if (value.string()) out = UUID::fromString(*value.string());
            return value.isNull() || out;
        });
    }
    // Null, or an array of distinct integers.
    bool identifiers(std::string_view field, std::optional<std::vector<std::int64_t>>& out)
    {
        return take(field, "null or an array of distinct integers", [&](Value& value) {
            if (value.isNull()) return true;
            const Value::Array* array = value.array();
            if (!array) return false;
            std::vector<std::int64_t> identifiers;
            identifiers.reserve(array->size());
            for (const Value& element : *array) {
                if (!element.isInteger()) return false;
                identifiers.push_back(*element.integer());
            }
            // Duplicates are looked for in a sorted copy so that out keeps the order sent. For [5,
            // 3, 5] the copy becomes [3, 5, 5], adjacent_find stops at the first 5 and the field
            // is refused; [5, 3] passes and is stored as [5, 3].
            std::vector<std::int64_t> sorted = identifiers;
            std::ranges::sort(sorted);
            if (std::ranges::adjacent_find(sorted) != sorted.end()) return false;
            out = std::move(identifiers);
            return true;
        });
    }
    bool request(std::shared_ptr<Object>& out)
    {
        // Goes past take to readRequest, which turns an object of a class the coder does not
        // decode into an RLYUnknownRequest instead of an error. The message still decodes, so the
        // receiver has the identifier it needs to answer the request.
        auto value = mReader.readRequest(mError);
        if (!value) return false;
        // A decoded object is new and nobody else's, so the receiver may hold it mutably.
        out = std::const_pointer_cast<Object>(value->object());
        return true;
    }

private:
    // The next node, handed to `extract`, which answers whether it is of the field's kind.
    template <class Extract>
    bool take(std::string_view field, std::string_view expected, Extract extract)
    {
        // Two failures are kept apart. When no node can be read, the reader reports the cause
        // itself, such as nesting past the limit, and that must not be overwritten. Only a
        // readable node of the wrong kind gets the text from wrong.
        std::optional<Value> value = mReader.readValue(mError);
        if (!value) return false;
        return extract(*value) || wrong(field, expected);
    }
    bool wrong(std::string_view field, std::string_view expected)
    {
        setError(mError, RLYWireCoder::makeError(kRLYWireErrorMalformed, "The " + std::string(field) + " of a " +
                                                                             std::string(RLYWireMessage::kindName(mKind)) +
                                                                             " message is not " + std::string(expected)));
        return false;
    }

    RLYWireCoder::Reader& mReader;
    Kind mKind;
    ErrorPtr* mError;
};

}  // namespace

RLYWireMessage RLYWireMessage::makeHandshake(std::string_view interfaceName, std::optional<UUID> sessionUUID,
                                             Value::Dictionary userInfo)
{
    // The version is not passed in and stays at its default, kVersion. Designated initializers
    // must follow the declaration order of the struct, which is not always the wire order, so
    // moving a field in the struct means moving it in these makers too.
    return {.kind = Kind::Handshake, .interfaceName = std::string(interfaceName), .sessionUUID = sessionUUID, .userInfo = std::move(userInfo)};
}

RLYWireMessage RLYWireMessage::makeHandshakeReply(std::optional<UUID> sessionUUID, Value::Dictionary userInfo, ErrorPtr error,
                                                  std::optional<std::vector<std::int64_t>> resumedRequestIDs)
{
    return {.kind = Kind::HandshakeReply,
            .sessionUUID = sessionUUID,
            .userInfo = std::move(userInfo),
            .error = std::move(error),
            .resumedRequestIDs = std::move(resumedRequestIDs)};
}

RLYWireMessage RLYWireMessage::makeRequest(std::int64_t requestID, std::shared_ptr<Object> request)
{
    return {.kind = Kind::Request, .requestID = requestID, .request = std::move(request)};
}

RLYWireMessage RLYWireMessage::makeCancel(std::int64_t requestID)
{
    return {.kind = Kind::Cancel, .requestID = requestID};
}

RLYWireMessage RLYWireMessage::makeRequestNotification(std::int64_t requestID, std::string name, Value::Dictionary userInfo)
{
    return {.kind = Kind::RequestNotification, .userInfo = std::move(userInfo), .requestID = requestID, .name = std::move(name)};
}

RLYWireMessage RLYWireMessage::makeProgress(std::int64_t requestID, std::int64_t completedUnitCount, std::int64_t totalUnitCount)
{
    return {.kind = Kind::Progress, .requestID = requestID, .completedUnitCount = completedUnitCount, .totalUnitCount = totalUnitCount};
}

RLYWireMessage RLYWireMessage::makeEnd(std::int64_t requestID, Value result, ErrorPtr error)
{
    return {.kind = Kind::End, .requestID = requestID, .result = std::move(result), .error = std::move(error)};
}

RLYWireMessage RLYWireMessage::makeSessionNotification(std::string name, Value::Dictionary userInfo)
{
    return {.kind = Kind::SessionNotification, .userInfo = std::move(userInfo), .name = std::move(name)};
}

RLYWireMessage RLYWireMessage::makeInvalidate(ErrorPtr error)
{
    return {.kind = Kind::Invalidate, .error = std::move(error)};
}

RLYWireMessage RLYWireMessage::makeCall(std::int64_t callID, std::string name, Value::Array arguments)
{
    return {.kind = Kind::Call, .name = std::move(name), .callID = callID, .values = std::move(arguments)};
}

RLYWireMessage RLYWireMessage::makeReply(std::int64_t callID, Value::Array values)
{
    return {.kind = Kind::Reply, .callID = callID, .values = std::move(values)};
}

std::string_view RLYWireMessage::kindName(Kind kind)
{
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // kind added without a name. The return after the switch serves values outside the
    // enumeration.
    switch (kind) {
    case Kind::Handshake: return "handshake";
    case Kind::HandshakeReply: return "handshakeReply";
    case Kind::Request: return "request";
    case Kind::Cancel: return "cancel";
    case Kind::RequestNotification: return "requestNotification";
    case Kind::Progress: return "progress";
    case Kind::End: return "end";
    case Kind::SessionNotification: return "sessionNotification";
    case Kind::Invalidate: return "invalidate";
    case Kind::Call: return "call";
    case Kind::Reply: return "reply";
    }
    return "unknown";
}

bool RLYWireMessage::isKind(std::uint8_t byte)
{
    // A range test is enough because the kinds run without a gap from 0x01 to 0x0B; 0x00 and 0x0C
    // fail it. A kind added after Reply needs the upper bound moved, or decode refuses it as
    // unknown.
    return byte >= static_cast<std::uint8_t>(Kind::Handshake) && byte <= static_cast<std::uint8_t>(Kind::Reply);
}

std::string RLYWireMessage::description() const
{
    // An end for request 7 with a malformed-bytes error reads: end 7 error RLYWireErrorDomain 1,
    // in angle brackets. The error's own description stays out, as it could repeat text from the
    // payload.
    std::string text = "<" + std::string(kindName(kind));
    switch (kind) {
    case Kind::Handshake: text += " " + interfaceName + " v" + std::to_string(version); break;
    case Kind::Request:
        text += " " + std::to_string(requestID) + " " + (request ? std::string(request->className()) : "none");
        break;
    case Kind::Cancel:
    case Kind::Progress:
    case Kind::End: text += " " + std::to_string(requestID); break;
    case Kind::RequestNotification: text += " " + std::to_string(requestID) + " " + name; break;
    case Kind::SessionNotification: text += " " + name; break;
    case Kind::Call: text += " " + std::to_string(callID) + " " + name; break;
    case Kind::Reply: text += " " + std::to_string(callID); break;
    case Kind::HandshakeReply:
        if (resumedRequestIDs) text += " resumed " + std::to_string(resumedRequestIDs->size());
        break;
    case Kind::Invalidate: break;
    }
    if (error) text += " error " + error->domain() + " " + std::to_string(error->code());
    return text + ">";
}

bool RLYWireMessage::encode(std::vector<std::uint8_t>& out, ErrorPtr* error) const
{
    const std::size_t start = out.size();
    // One writer serves the whole message, so the node limit spans all its fields together, as the
    // reader's does in decode.
    RLYWireCoder::Writer writer(out);
    writer.writeByte(static_cast<std::uint8_t>(kind));
    // The fold over && writes the fields from left to right and stops at the first that fails, so
    // error keeps that cause. The order of the arguments is therefore the order on the wire.
    auto put = [&](const auto&... fields) { return (writer.writeValue(fields, error) && ...); };
    bool written = false;
    switch (kind) {
    case Kind::Handshake: written = put(Value(version), Value(interfaceName), uuidValue(sessionUUID), Value(userInfo)); break;
    case Kind::HandshakeReply:
        // this->error is the message's own error; the bare name means the out parameter here.
        written = put(Value(version), uuidValue(sessionUUID), Value(userInfo), errorValue(this->error), identifiersValue(resumedRequestIDs));
        break;
    case Kind::Request:
        if (!request) {
            setError(error, RLYWireCoder::makeError(kRLYWireErrorNotEncodable, "A request message needs a request"));
            break;
        }
        written = put(Value(requestID), Value(std::shared_ptr<const Object>(request)));
        break;
    // For requestID 7 the payload is 10 bytes: 04 for the kind, 03 for the integer tag, then 00 00
    // 00 00 00 00 00 07.
    case Kind::Cancel: written = put(Value(requestID)); break;
    case Kind::RequestNotification: written = put(Value(requestID), Value(name), Value(userInfo)); break;
    case Kind::Progress: written = put(Value(requestID), Value(completedUnitCount), Value(totalUnitCount)); break;
    case Kind::End: written = put(Value(requestID), result, errorValue(this->error)); break;
    case Kind::SessionNotification: written = put(Value(name), Value(userInfo)); break;
    case Kind::Invalidate: written = put(errorValue(this->error)); break;
    case Kind::Call: written = put(Value(callID), Value(name), Value(values)); break;
    case Kind::Reply: written = put(Value(callID), Value(values)); break;
    }
    // A failing writeValue takes back only its own node. The kind byte and the fields before the
    // failure are still in out, and this cut removes them without touching what the caller had
    // there.
    if (!written) out.resize(start);
    return written;
}

std::optional<RLYWireMessage> RLYWireMessage::decode(std::span<const std::uint8_t> payload, const RLYWireCoder& coder,
                                                     ErrorPtr* error, std::size_t* nodeCount)
{
    RLYWireCoder::Reader reader(coder, payload);
    std::uint8_t kindByte = 0;
    if (!reader.readByte(kindByte, error)) return std::nullopt;
    // The byte is tested before the cast, so message.kind is a named enumerator and the switch
    // below has a case for it.
    if (!isKind(kindByte)) {
        setError(error, RLYWireCoder::makeError(kRLYWireErrorUnknownMessageKind, "Unknown message kind " + std::to_string(kindByte)));
        return std::nullopt;
    }
    RLYWireMessage message;
    message.kind = static_cast<Kind>(kindByte);
    FieldReader field(reader, message.kind, error);
    bool read = false;
    switch (message.kind) {
    case Kind::Handshake:
        // The version is read but not compared. RLYWireProtocol judges it, so a handshake of
        // another version with these same fields still decodes and can be refused for its version
        // rather than as malformed.
        read = field.integer("version", message.version) && field.string("interface", message.interfaceName) &&
               field.uuid("sessionUUID", message.sessionUUID) && field.dictionary("userInfo", message.userInfo);
        break;
    case Kind::HandshakeReply:
        read = field.integer("version", message.version) && field.uuid("sessionUUID", message.sessionUUID) &&
               field.dictionary("userInfo", message.userInfo) && field.error("error", message.error) &&
               field.identifiers("resumedRequestIDs", message.resumedRequestIDs);
        break;
    case Kind::Request: read = field.integer("requestID", message.requestID) && field.request(message.request); break;
    case Kind::Cancel: read = field.integer("requestID", message.requestID); break;
    case Kind::RequestNotification:
        read = field.integer("requestID", message.requestID) && field.string("name", message.name) &&
               field.dictionary("userInfo", message.userInfo);
        break;
    case Kind::Progress:
        read = field.integer("requestID", message.requestID) && field.integer("completed", message.completedUnitCount) &&
               field.integer("total", message.totalUnitCount);
        break;
    case Kind::End:
        read = field.integer("requestID", message.requestID) && field.any(message.result) &&
               field.error("error", message.error);
        break;
    case Kind::SessionNotification: read = field.string("name", message.name) && field.dictionary("userInfo", message.userInfo); break;
    case Kind::Invalidate: read = field.error("error", message.error); break;
    case Kind::Call:
        read = field.integer("callID", message.callID) && field.string("name", message.name) &&
               field.array("arguments", message.values);
        break;
    case Kind::Reply: read = field.integer("callID", message.callID) && field.array("values", message.values); break;
    }
    if (!read) return std::nullopt;
    // The payload must be used up exactly: a cancel with one byte after its 10 is malformed. A
    // field added to an existing kind would thus be refused by receivers that do not know it.
    if (!reader.atEnd()) {
        setError(error, RLYWireCoder::makeError(kRLYWireErrorMalformed,
                                                "Bytes follow the last field of a " + std::string(kindName(message.kind)) + " message"));
        return std::nullopt;
    }
    // Set only on success; after a failure it holds whatever the caller put there.
    if (nodeCount) *nodeCount = reader.nodeCount();
    return message;
}
