#include "platform/orvellakit/task/RLYWireCoder.h"

#include <bit>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/task/RLYUnknownRequest.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/services/Certificate.h"

namespace {

// The fields of an error node.
constexpr std::string_view kErrorDomainField = "domain";
constexpr std::string_view kErrorCodeField = "code";
constexpr std::string_view kErrorUserInfoField = "userInfo";
// A certificate travels as its DER bytes, the form its fingerprint is taken of.
constexpr std::string_view kCertificateClassName = "Certificate";
constexpr std::string_view kCertificateDERField = "der";

// The fewest bytes a node takes (a tag), and a dictionary entry (an empty key and a tag).
constexpr std::size_t kSmallestNode = 1;
constexpr std::size_t kSmallestEntry = 4 + kSmallestNode;

// Counts one more node at `depth` against the limits both ends keep.
bool withinLimits(std::size_t depth, std::size_t& nodeCount, ErrorPtr* error)
{
    if (depth > RLYWireCoder::kMaximumDepth) {
        setError(error, RLYWireCoder::makeError(kRLYWireErrorTooDeep, "The value nests deeper than " +
                                                                          std::to_string(RLYWireCoder::kMaximumDepth) + " levels"));
        return false;
    }
    if (++nodeCount > RLYWireCoder::kMaximumNodeCount) {
        setError(error, RLYWireCoder::makeError(kRLYWireErrorTooLarge, "The value has more than " +
                                                                           std::to_string(RLYWireCoder::kMaximumNodeCount) + " nodes"));
        return false;
    }
    return true;
}

}  // namespace

RLYWireCoder::RLYWireCoder(ClassSet allowedClasses, const ClassRegistry& registry)
    : mAllowedClasses(std::move(allowedClasses)), mRegistry(registry)
{
}

bool RLYWireCoder::allows(std::string_view className) const
{
    return className == kErrorClassName || mAllowedClasses.contains(className);
}

ErrorPtr RLYWireCoder::makeError(std::int64_t code, std::string description, ErrorPtr underlying)
{
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}};
    return Error::wrapping(std::string(kRLYWireErrorDomain), code, std::move(underlying), std::move(userInfo));
}

bool RLYWireCoder::encode(const Value& value, std::vector<std::uint8_t>& out, ErrorPtr* error)
{
    return Writer(out).writeValue(value, error);
}

std::optional<Value> RLYWireCoder::decode(std::span<const std::uint8_t> bytes, ErrorPtr* error) const
{
    Reader reader(*this, bytes);
    std::optional<Value> value = reader.readValue(error);
    if (value && !reader.atEnd()) {
        setError(error, makeError(kRLYWireErrorMalformed, "Bytes follow the value"));
        return std::nullopt;
    }
    return value;
}

// MARK: - Writer

bool RLYWireCoder::Writer::writeValue(const Value& value, ErrorPtr* error)
{
    const std::size_t start = mOut.size();
    const std::size_t nodes = mNodeCount;
    if (writeNode(value, 0, error)) return true;
    mOut.resize(start);
    mNodeCount = nodes;
    return false;
}

bool RLYWireCoder::Writer::writeNode(const Value& value, std::size_t depth, ErrorPtr* error)
{
    // A receiver refuses what passes its limits, so nothing past them is sent; the depth limit
    // also stops objects that hold each other.
    if (!withinLimits(depth, mNodeCount, error)) return false;
    switch (value.kind()) {
    case Value::Kind::Null: writeByte(kTagNull); return true;
    case Value::Kind::Boolean: writeByte(*value.boolean() ? kTagTrue : kTagFalse); return true;
    case Value::Kind::Integer:
        writeByte(kTagInteger);
        writeBigEndian(static_cast<std::uint64_t>(*value.integer()));
        return true;
    case Value::Kind::Real:
        writeByte(kTagReal);
        writeBigEndian(std::bit_cast<std::uint64_t>(*value.real()));
        return true;
    case Value::Kind::Date:
        writeByte(kTagDate);
        writeBigEndian(std::bit_cast<std::uint64_t>(value.dateValue()->secondsSinceReferenceDate));
        return true;
    case Value::Kind::String: writeByte(kTagString); return writeString(*value.string(), error);
    case Value::Kind::Data: {
        const Value::Data& data = *value.data();
        writeByte(kTagData);
        if (!writeCount(data.size(), error)) return false;
        mOut.insert(mOut.end(), data.begin(), data.end());
        return true;
    }
    case Value::Kind::Array: {
        const Value::Array& array = *value.array();
        writeByte(kTagArray);
        if (!writeCount(array.size(), error)) return false;
        for (const Value& element : array)
            if (!writeNode(element, depth + 1, error)) return false;
        return true;
    }
    case Value::Kind::Dictionary:
        writeByte(kTagDictionary);
        return writeDictionaryBody(*value.dictionary(), depth, error);
    case Value::Kind::Object: return writeObject(*value.object(), depth, error);
    }
    return false;
}

bool RLYWireCoder::Writer::writeObject(const Object& object, std::size_t depth, ErrorPtr* error)
{
    Value::Dictionary fields;
    if (const auto* failure = dynamic_cast<const Error*>(&object)) {
        fields.emplace(kErrorDomainField, Value(failure->domain()));
        fields.emplace(kErrorCodeField, Value(failure->code()));
        fields.emplace(kErrorUserInfoField, Value(failure->userInfo()));
    } else if (const auto* codable = dynamic_cast<const CodableObject*>(&object)) {
        fields = codable->encode();
    } else if (const auto* certificate = dynamic_cast<const Certificate*>(&object)) {
        fields.emplace(kCertificateDERField, Value(certificate->der()));
    } else {
        // An opaque platform object (an unknown request) has no fields to send.
        setError(error, makeError(kRLYWireErrorNotEncodable,
                                  "Objects of class " + std::string(object.className()) + " have no wire form"));
        return false;
    }
    writeByte(kTagObject);
    return writeString(object.className(), error) && writeDictionaryBody(fields, depth, error);
}

bool RLYWireCoder::Writer::writeDictionaryBody(const Value::Dictionary& dictionary, std::size_t depth, ErrorPtr* error)
{
    if (!writeCount(dictionary.size(), error)) return false;
    for (const auto& [key, element] : dictionary)
        if (!writeString(key, error) || !writeNode(element, depth + 1, error)) return false;
    return true;
}

bool RLYWireCoder::Writer::writeString(std::string_view text, ErrorPtr* error)
{
    if (!isValidUTF8(text)) {
        setError(error, makeError(kRLYWireErrorNotEncodable, "A string is not valid UTF-8"));
        return false;
    }
    if (!writeCount(text.size(), error)) return false;
    mOut.insert(mOut.end(), text.begin(), text.end());
    return true;
}

bool RLYWireCoder::Writer::writeCount(std::size_t count, ErrorPtr* error)
{
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, makeError(kRLYWireErrorTooLarge, "A length or count does not fit 32 bits"));
        return false;
    }
    for (int shift = 24; shift >= 0; shift -= 8) mOut.push_back(static_cast<std::uint8_t>(count >> shift));
    return true;
}

void RLYWireCoder::Writer::writeBigEndian(std::uint64_t bits)
{
    for (int shift = 56; shift >= 0; shift -= 8) mOut.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// MARK: - Reader

bool RLYWireCoder::Reader::truncated(ErrorPtr* error) const
{
    setError(error, makeError(kRLYWireErrorMalformed, "The bytes end inside a node"));
    return false;
}

bool RLYWireCoder::Reader::readByte(std::uint8_t& byte, ErrorPtr* error)
{
    if (atEnd()) return truncated(error);
    byte = mBytes[mOffset++];
    return true;
}

bool RLYWireCoder::Reader::readBigEndian(std::uint64_t& bits, ErrorPtr* error)
{
    if (mBytes.size() - mOffset < 8) return truncated(error);
    bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | mBytes[mOffset++];
    return true;
}

bool RLYWireCoder::Reader::readCount(std::uint32_t& count, std::size_t smallestElement, std::string_view what, ErrorPtr* error)
{
    if (mBytes.size() - mOffset < 4) return truncated(error);
    count = 0;
    for (int i = 0; i < 4; ++i) count = (count << 8) | mBytes[mOffset++];
    // Checked before anything is allocated for it: every element takes at least this many bytes.
    if (count > (mBytes.size() - mOffset) / smallestElement) {
        setError(error, makeError(kRLYWireErrorMalformed, "The " + std::string(what) + " of " + std::to_string(count) +
                                                              " runs past the end of the bytes"));
        return false;
    }
    return true;
}

bool RLYWireCoder::Reader::readString(std::string* out, std::string_view what, ErrorPtr* error)
{
    std::uint32_t length = 0;
    if (!readCount(length, 1, std::string(what) + " length", error)) return false;
    const auto* begin = reinterpret_cast<const char*>(mBytes.data() + mOffset);
    std::string_view text(begin, length);
    if (!isValidUTF8(text)) {
        setError(error, makeError(kRLYWireErrorMalformed, "A " + std::string(what) + " is not valid UTF-8"));
        return false;
    }
    mOffset += length;
    if (out) out->assign(text);
    return true;
}

std::optional<Value> RLYWireCoder::Reader::readValue(ErrorPtr* error)
{
    Value value;
    if (!readNode(&value, 0, Unserved::Refuse, error)) return std::nullopt;
    return value;
}

std::optional<Value> RLYWireCoder::Reader::readRequest(ErrorPtr* error)
{
    if (atEnd()) {
        truncated(error);
        return std::nullopt;
    }
    if (mBytes[mOffset] != kTagObject) {
        setError(error, makeError(kRLYWireErrorMalformed, "A request is not an object"));
        return std::nullopt;
    }
    Value value;
    if (!readNode(&value, 0, Unserved::KeepName, error)) return std::nullopt;
    return value;
}

bool RLYWireCoder::Reader::readNode(Value* out, std::size_t depth, Unserved unserved, ErrorPtr* error)
{
    if (!withinLimits(depth, mNodeCount, error)) return false;
    std::uint8_t tag = 0;
    if (!readByte(tag, error)) return false;
    std::uint64_t bits = 0;
    switch (tag) {
    case kTagNull:
        if (out) *out = Value();
        return true;
    case kTagFalse:
    case kTagTrue:
        if (out) *out = Value(tag == kTagTrue);
        return true;
    case kTagInteger:
        if (!readBigEndian(bits, error)) return false;
        if (out) *out = Value(static_cast<std::int64_t>(bits));
        return true;
    case kTagReal:
        if (!readBigEndian(bits, error)) return false;
        if (out) *out = Value(std::bit_cast<double>(bits));
        return true;
    case kTagDate:
        if (!readBigEndian(bits, error)) return false;
        if (out) *out = Value::date(std::bit_cast<double>(bits));
        return true;
    case kTagString: {
        std::string text;
        if (!readString(out ? &text : nullptr, "string", error)) return false;
        if (out) *out = Value(std::move(text));
        return true;
    }
    case kTagData: {
        std::uint32_t length = 0;
        if (!readCount(length, 1, "data length", error)) return false;
        if (out) *out = Value(Value::Data(mBytes.begin() + mOffset, mBytes.begin() + mOffset + length));
        mOffset += length;
        return true;
    }
    case kTagArray: {
        std::uint32_t count = 0;
        if (!readCount(count, kSmallestNode, "array count", error)) return false;
        Value::Array array;
        if (out) array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Value element;
            if (!readNode(out ? &element : nullptr, depth + 1, Unserved::Refuse, error)) return false;
            if (out) array.push_back(std::move(element));
        }
        if (out) *out = Value(std::move(array));
        return true;
    }
    case kTagDictionary: {
        Value::Dictionary dictionary;
        if (!readDictionaryBody(out ? &dictionary : nullptr, depth, error)) return false;
        if (out) *out = Value(std::move(dictionary));
        return true;
    }
    case kTagObject: return readObject(out, depth, unserved, error);
    default:
        setError(error, makeError(kRLYWireErrorMalformed, "Unknown node tag " + std::to_string(tag)));
        return false;
    }
}

bool RLYWireCoder::Reader::readDictionaryBody(Value::Dictionary* out, std::size_t depth, ErrorPtr* error)
{
    std::uint32_t count = 0;
    if (!readCount(count, kSmallestEntry, "dictionary count", error)) return false;
    // Keys are checked for uniqueness also when the dictionary is dropped; the views point into
    // the bytes, which outlive the read.
    std::set<std::string_view> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t keyStart = mOffset + 4;
        if (!readString(nullptr, "dictionary key", error)) return false;
        std::string_view key(reinterpret_cast<const char*>(mBytes.data() + keyStart), mOffset - keyStart);
        if (!seen.insert(key).second) {
            setError(error, makeError(kRLYWireErrorMalformed, "A dictionary has the key \"" + std::string(key) + "\" twice"));
            return false;
        }
        Value element;
        if (!readNode(out ? &element : nullptr, depth + 1, Unserved::Refuse, error)) return false;
        if (out) out->emplace(std::string(key), std::move(element));
    }
    return true;
}

bool RLYWireCoder::Reader::readObject(Value* out, std::size_t depth, Unserved unserved, ErrorPtr* error)
{
    std::string className;
    if (!readString(&className, "class name", error)) return false;
    if (className.empty()) {
        setError(error, makeError(kRLYWireErrorMalformed, "An object has an empty class name"));
        return false;
    }
    if (!out) return readDictionaryBody(nullptr, depth, error);

    const bool certificate = className == kCertificateClassName && mCoder.allows(className);
    std::shared_ptr<Object> made;
    if (className != kErrorClassName && !certificate && mCoder.allows(className)) made = mCoder.mRegistry.make(className);
    auto* codable = dynamic_cast<CodableObject*>(made.get());
    if (className != kErrorClassName && !certificate && !codable) {
        if (unserved == Unserved::KeepName) {
            if (!readDictionaryBody(nullptr, depth, error)) return false;
            *out = Value(std::make_shared<const RLYUnknownRequest>(std::move(className)));
            return true;
        }
        setError(error, makeError(kRLYWireErrorClassNotAllowed, "Objects of class " + className + " are not accepted here"));
        return false;
    }

    Value::Dictionary fields;
    if (!readDictionaryBody(&fields, depth, error)) return false;
    if (codable) {
        ErrorPtr decodeError;
        if (!codable->decode(fields, &decodeError)) {
            setError(error, makeError(kRLYWireErrorMalformed, "An object of class " + className + " does not decode", decodeError));
            return false;
        }
        *out = Value(std::shared_ptr<const Object>(std::move(made)));
        return true;
    }

    const Value fieldsValue(std::move(fields));
    if (certificate) {
        const Value* der = fieldsValue.find(kCertificateDERField);
        ErrorPtr certificateError;
        std::shared_ptr<const Certificate> made =
            der && der->data() && fieldsValue.dictionary()->size() == 1 ? Certificate::fromDER(*der->data(), &certificateError) : nullptr;
        if (!made) {
            setError(error, makeError(kRLYWireErrorMalformed, "A certificate needs exactly its DER bytes", certificateError));
            return false;
        }
        *out = Value(std::shared_ptr<const Object>(std::move(made)));
        return true;
    }
    const Value* domain = fieldsValue.find(kErrorDomainField);
    const Value* code = fieldsValue.find(kErrorCodeField);
    const Value* userInfo = fieldsValue.find(kErrorUserInfoField);
    const std::size_t known = (domain ? 1 : 0) + (code ? 1 : 0) + (userInfo ? 1 : 0);
    if (!domain || !domain->string() || !code || !code->integer() || (userInfo && !userInfo->dictionary()) ||
        known != fieldsValue.dictionary()->size()) {
        setError(error, makeError(kRLYWireErrorMalformed, "An error needs a string domain, an integer code and at most a user-info dictionary"));
        return false;
    }
    *out = Value(Error::make(*domain->string(), *code->integer(), userInfo ? *userInfo->dictionary() : Value::Dictionary{}));
    return true;
}
