#include "platform/foundation/KeyedArchiver.h"

#include <utility>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/PropertyList.h"

namespace {

constexpr std::string_view kArchiverKey = "$archiver";
constexpr std::string_view kArchiverName = "KeyedArchiver";
constexpr std::string_view kVersionKey = "$version";
constexpr std::int64_t kVersion = 1;
constexpr std::string_view kDictionaryKey = "$dictionary";
constexpr std::string_view kArrayKey = "$array";
constexpr std::string_view kNullKey = "$null";
constexpr std::string_view kClassKey = "$class";
constexpr std::string_view kFieldsKey = "$fields";

ErrorPtr makeError(KeyedArchiver::ErrorCode code, std::string description, ErrorPtr underlying = nullptr)
{
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}};
    if (underlying) return Error::wrapping(std::string(KeyedArchiver::kErrorDomain), code, std::move(underlying), std::move(userInfo));
    return Error::make(std::string(KeyedArchiver::kErrorDomain), code, std::move(userInfo));
}

Value::Dictionary tagged(std::string_view tag, Value value)
{
    return Value::Dictionary{{std::string(tag), std::move(value)}};
}

bool encodeNode(const Value& value, Value& out, ErrorPtr* error)
{
    switch (value.kind()) {
    case Value::Kind::Null: out = tagged(kNullKey, Value(true)); return true;
    case Value::Kind::Array: {
        Value::Array nodes;
        nodes.reserve(value.array()->size());
        for (const auto& element : *value.array()) {
            if (!encodeNode(element, nodes.emplace_back(), error)) return false;
        }
        out = tagged(kArrayKey, Value(std::move(nodes)));
        return true;
    }
    case Value::Kind::Dictionary: {
        Value::Dictionary nodes;
        for (const auto& [key, element] : *value.dictionary()) {
            if (!encodeNode(element, nodes[key], error)) return false;
        }
        out = tagged(kDictionaryKey, Value(std::move(nodes)));
        return true;
    }
    case Value::Kind::Object: {
        const auto codable = std::dynamic_pointer_cast<const CodableObject>(value.object());
        if (!codable) {
            if (error) *error = makeError(KeyedArchiver::kErrorNotArchivable, "An object of class " + std::string(value.object()->className()) + " has no fields to archive.");
            return false;
        }
        Value::Dictionary fields;
        for (const auto& [key, element] : codable->encode()) {
            if (!encodeNode(element, fields[key], error)) return false;
        }
        out = Value::Dictionary{{std::string(kClassKey), Value(codable->className())}, {std::string(kFieldsKey), Value(std::move(fields))}};
        return true;
    }
    default: out = value; return true;
    }
}

class Reader {
public:
    Reader(const KeyedUnarchiver::KindSet& kinds, const KeyedUnarchiver::ClassSet& classes, const ClassRegistry& registry)
        : mKinds(kinds), mClasses(classes), mRegistry(registry)
    {
    }

    // `plain`: a field of an admitted object, where plain kinds need no admission.
    bool decode(const Value& node, bool plain, Value& out, ErrorPtr* error) const
    {
        const auto* dictionary = node.dictionary();
        if (!dictionary) {
            if (!plain && !admits(node.kind(), error)) return false;
            out = node;
            return true;
        }
        if (dictionary->size() == 1) {
            const auto& [tag, body] = *dictionary->begin();
            if (tag == kNullKey && body == Value(true)) {
                out = Value::null();
                return plain || admits(Value::Kind::Null, error);
            }
            if (tag == kArrayKey && body.isArray()) {
                if (!admits(Value::Kind::Array, error)) return false;
                Value::Array elements;
                elements.reserve(body.array()->size());
                for (const auto& element : *body.array()) {
                    if (!decode(element, false, elements.emplace_back(), error)) return false;
                }
                out = Value(std::move(elements));
                return true;
            }
            if (tag == kDictionaryKey && body.isDictionary()) {
                if (!admits(Value::Kind::Dictionary, error)) return false;
                Value::Dictionary entries;
                for (const auto& [key, element] : *body.dictionary()) {
                    if (!decode(element, false, entries[key], error)) return false;
                }
                out = Value(std::move(entries));
                return true;
            }
        }
        if (dictionary->size() == 2) {
            const Value* className = node.find(kClassKey);
            const Value* fields = node.find(kFieldsKey);
            if (className && className->isString() && fields && fields->isDictionary()) return decodeObject(*className->string(), *fields->dictionary(), out, error);
        }
        if (error) *error = makeError(KeyedArchiver::kErrorMalformedNode, "A node of the archive is none of the forms it can take.");
        return false;
    }

private:
    bool admits(Value::Kind kind, ErrorPtr* error) const
    {
        if (mKinds.contains(kind)) return true;
        if (error) *error = makeError(KeyedArchiver::kErrorNotAllowed, "The archive holds a value of kind " + std::string(Value::kindName(kind)) + ", which is not allowed here.");
        return false;
    }

    bool decodeObject(const std::string& className, const Value::Dictionary& fieldNodes, Value& out, ErrorPtr* error) const
    {
        if (!mClasses.contains(className)) {
            if (error) *error = makeError(KeyedArchiver::kErrorNotAllowed, "The archive holds an object of class " + className + ", which is not allowed here.");
            return false;
        }
        auto made = std::dynamic_pointer_cast<CodableObject>(mRegistry.make(className));
        if (!made) {
            if (error) *error = makeError(KeyedArchiver::kErrorNotAllowed, "No codable class " + className + " is known.");
            return false;
        }
        Value::Dictionary fields;
        for (const auto& [key, element] : fieldNodes) {
            if (!decode(element, true, fields[key], error)) return false;
        }
        ErrorPtr decodeError;
        if (!made->decode(fields, &decodeError)) {
            if (error) *error = makeError(KeyedArchiver::kErrorMalformedNode, "An object of class " + className + " in the archive does not decode.", decodeError);
            return false;
        }
        out = Value(std::shared_ptr<Object>(std::move(made)));
        return true;
    }

    const KeyedUnarchiver::KindSet& mKinds;
    const KeyedUnarchiver::ClassSet& mClasses;
    const ClassRegistry& mRegistry;
};

}  // namespace

std::optional<Value::Data> KeyedArchiver::archivedData(const Value& root, ErrorPtr* error)
{
    Value node;
    if (!encodeNode(root, node, error)) return std::nullopt;
    const Value archive = Value::Dictionary{{std::string(kArchiverKey), Value(kArchiverName)},
                                            {std::string(kVersionKey), Value(kVersion)},
                                            {std::string(kRootKey), std::move(node)}};
    auto bytes = PropertyList::writeBinary(archive, error);
    if (!bytes) return std::nullopt;
    return Value::Data(bytes->begin(), bytes->end());
}

std::optional<Value> KeyedUnarchiver::unarchivedValue(std::span<const std::uint8_t> data, const KindSet& allowedKinds,
                                                      const ClassSet& allowedClasses, ErrorPtr* error)
{
    return unarchivedValue(data, allowedKinds, allowedClasses, ClassRegistry::shared(), error);
}

std::optional<Value> KeyedUnarchiver::unarchivedValue(std::span<const std::uint8_t> data, const KindSet& allowedKinds,
                                                      const ClassSet& allowedClasses, const ClassRegistry& registry, ErrorPtr* error)
{
    ErrorPtr readError;
    const auto archive = PropertyList::readBinary(data, &readError);
    if (!archive) {
        if (error) *error = makeError(KeyedArchiver::kErrorNotAnArchive, "The data is not a property list.", readError);
        return std::nullopt;
    }
    const Value* archiver = archive->find(kArchiverKey);
    const Value* version = archive->find(kVersionKey);
    const Value* root = archive->find(KeyedArchiver::kRootKey);
    if (!archiver || *archiver != Value(kArchiverName) || !version || *version != Value(kVersion) || !root) {
        if (error) *error = makeError(KeyedArchiver::kErrorNotAnArchive, "The property list is not a keyed archive of a version this reader knows.");
        return std::nullopt;
    }
    Value out;
    if (!Reader(allowedKinds, allowedClasses, registry).decode(*root, false, out, error)) return std::nullopt;
    return out;
}
