#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class Object;

// A property-list value with strict kinds. Null is a value of its own (the null object), distinct
// from absence, which is a missing dictionary entry, a nullptr from find() or an empty optional.
// The object kind holds a codable framework object (URL, UUID, error, model, identifier); files
// never hold it, the wire coder does.
class Value {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary, Object };

    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;
    using ObjectPtr = std::shared_ptr<const ::Object>;
    // Seconds since 2001-01-01 00:00:00 UTC.
    struct Date {
        double secondsSinceReferenceDate = 0;
        friend bool operator==(const Date&, const Date&) = default;
    };
    // Seconds between the Unix epoch and the reference date of Date.
    static constexpr double kReferenceDateUnixTime = 978307200.0;

    Value() noexcept = default;
    static Value null() { return Value(); }

    Value(bool v) : mStorage(v) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T v) : mStorage(static_cast<std::int64_t>(v)) {}
    Value(double v) : mStorage(v) {}
    Value(std::string v) : mStorage(std::move(v)) {}
    Value(std::string_view v) : mStorage(std::string(v)) {}
    Value(const char* v) : mStorage(std::string(v)) {}
    Value(Data v) : mStorage(std::move(v)) {}
    Value(Date v) : mStorage(v) {}
    Value(Array v) : mStorage(std::move(v)) {}
    Value(Dictionary v) : mStorage(std::move(v)) {}
    Value(ObjectPtr v);  // a null pointer makes the null value
    template <class T>
        requires std::derived_from<T, ::Object>
    Value(std::shared_ptr<T> v) : Value(ObjectPtr(std::move(v))) {}

    static Value date(double secondsSinceReferenceDate) { return Value(Date{secondsSinceReferenceDate}); }

    Kind kind() const { return static_cast<Kind>(mStorage.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }

    // Typed reads: empty (or nullptr) when the value is of another kind. No conversions between
    // kinds, except number(), which reads an integer or a real as a double.
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<double> number() const;
    std::optional<Date> dateValue() const;
    const std::string* string() const { return std::get_if<std::string>(&mStorage); }
    const Data* data() const { return std::get_if<Data>(&mStorage); }
    const Array* array() const { return std::get_if<Array>(&mStorage); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&mStorage); }
    Array* array() { return std::get_if<Array>(&mStorage); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&mStorage); }
    const ObjectPtr& object() const;  // a null pointer for other kinds
    template <class T>
    std::shared_ptr<const T> objectAs() const { return std::dynamic_pointer_cast<const T>(object()); }

    // Dictionary look-up: nullptr when the key is absent or this is not a dictionary.
    const Value* find(std::string_view key) const;

    // A string of the kind's name ("null", "boolean", ... "object"), for error messages.
    static std::string_view kindName(Kind kind);
    // A readable rendering for logs and tests; data shows as its length.
    std::string description() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary, ObjectPtr> mStorage;
};

// Writes description(), so that test failures and logs show values readably.
std::ostream& operator<<(std::ostream& stream, const Value& value);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);
