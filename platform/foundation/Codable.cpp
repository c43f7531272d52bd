#include "platform/foundation/Codable.h"

#include <functional>

namespace codable {

std::size_t combineHash(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

ErrorPtr makeError(std::string_view className, std::string_view fieldName, Failure failure)
{
    std::string keyPath = std::string(fieldName) + failure.path;
    std::string description = std::string(className) + "." + keyPath + ": " + failure.message;
    return Error::make(std::string(kCodingErrorDomain), failure.code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))},
                        {std::string(kCodingClassNameKey), Value(className)},
                        {std::string(kCodingKeyPathKey), Value(std::move(keyPath))}});
}

}  // namespace codable

namespace codable::detail {

std::size_t hashBytes(const Value::Data& bytes)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Consistent with Value's equality: equal kinds and contents, objects by their own hash (which
// their isEqual keeps consistent).
std::size_t hashValue(const Value& value)
{
    std::size_t seed = static_cast<std::size_t>(value.kind());
    switch (value.kind()) {
    case Value::Kind::Null:
        return seed;
    case Value::Kind::Boolean:
        return combineHash(seed, Traits<bool>::hash(*value.boolean()));
    case Value::Kind::Integer:
        return combineHash(seed, Traits<std::int64_t>::hash(*value.integer()));
    case Value::Kind::Real:
        return combineHash(seed, Traits<double>::hash(*value.real()));
    case Value::Kind::String:
        return combineHash(seed, std::hash<std::string>{}(*value.string()));
    case Value::Kind::Data:
        return combineHash(seed, hashBytes(*value.data()));
    case Value::Kind::Date:
        return combineHash(seed, Traits<Value::Date>::hash(*value.dateValue()));
    case Value::Kind::Array:
        for (const Value& element : *value.array()) seed = combineHash(seed, hashValue(element));
        return seed;
    case Value::Kind::Dictionary:
        for (const auto& [key, element] : *value.dictionary())
            seed = combineHash(combineHash(seed, std::hash<std::string>{}(key)), hashValue(element));
        return seed;
    case Value::Kind::Object:
        return combineHash(seed, value.object()->hash());
    }
    return seed;
}

bool wrongKind(Failure& failure, std::string_view expected, const Value& found)
{
    failure.code = kCodingErrorWrongKind;
    failure.message = "expected " + std::string(expected) + ", found " + std::string(Value::kindName(found.kind()));
    return false;
}

bool outOfRange(Failure& failure, std::int64_t found)
{
    failure.code = kCodingErrorOutOfRange;
    failure.message = "integer " + std::to_string(found) + " is out of range";
    return false;
}

}  // namespace codable::detail
