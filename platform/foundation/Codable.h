#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"

// Requests, results and models declare their fields once and get their coding, equality, hash and
// description from that list:
//
//     class OVKFetchThingRequest : public Codable<OVKFetchThingRequest> {
//     public:
//         static constexpr std::string_view kClassName = "OVKFetchThingRequest";
//         std::string courseIdentifier;
//         std::optional<std::string> passcode;
//         std::int64_t count = 0;
//         static const auto& codableFields()
//         {
//             static constexpr CodableFields fields{
//                 field("courseIdentifier", &OVKFetchThingRequest::courseIdentifier),
//                 secretField("passcode", &OVKFetchThingRequest::passcode),
//                 field("count", &OVKFetchThingRequest::count)};
//             return fields;
//         }
//     };
//
// A field is bool, an integral type, float or double, std::string, Value::Data, Value::Date, UUID, URL,
// Value (any kind, null included), a pointer to an Object subclass (std::shared_ptr<T> or
// std::shared_ptr<const T>), or std::optional, std::vector or std::map<std::string, ...> of those.
// The field list is a tuple, so each operation is a loop unrolled at compile time: no table is
// built per call and no virtual call is made per field.

// Decoding failures: domain "Coding", with the class and the field's key path in the user info.
inline constexpr std::string_view kCodingErrorDomain = "Coding";
inline constexpr std::string_view kCodingClassNameKey = "ClassName";
inline constexpr std::string_view kCodingKeyPathKey = "KeyPath";
enum CodingErrorCode : std::int64_t {
    kCodingErrorWrongKind = 1,    // a value of another kind, or an object of another class
    kCodingErrorOutOfRange = 2,   // an integer that the field's type cannot hold
};

// The root of every class that travels as a dictionary of fields. Classes derive from Codable<T>
// below rather than from this directly.
class CodableObject : public Object {
public:
    // Every field, secret ones included (they have to travel). Empty optionals and null pointers
    // are left out; objects stay objects (the wire coder turns them into tagged nodes).
    virtual Value::Dictionary encode() const = 0;
    // Fills the fields from a dictionary that encode() made. Kinds are checked strictly; unknown
    // keys are ignored; an absent key leaves its field as it is, so an absent optional stays empty
    // and an absent plain field keeps its default: each class validates its required fields
    // itself, with the error its callers expect. A null value empties an optional or pointer field.
    // On failure the object is partly filled and is to be discarded.
    virtual bool decode(const Value::Dictionary& dictionary, ErrorPtr* error) = 0;
};

template <class Owner, class T>
struct CodableField {
    std::string_view name;
    T Owner::*member;
    bool secret;
};

template <class... Fields>
class CodableFields {
public:
    constexpr explicit CodableFields(Fields... fields) : mFields(fields...) {}

    template <class F>
    constexpr void forEach(F&& f) const
    {
        std::apply([&](const auto&... field) { (f(field), ...); }, mFields);
    }
    // Stops at the first field for which f answers false; answers whether none did.
    template <class F>
    constexpr bool all(F&& f) const
    {
        return std::apply([&](const auto&... field) { return (f(field) && ...); }, mFields);
    }

private:
    std::tuple<Fields...> mFields;
};

// For classes that code, compare or check a field by hand (a required key, a string with a form of
// its own), so that their errors and hashes read like the ones the field list makes.
namespace codable {

// Mixes value into seed. A field list's hash is this folded over the class name's hash and each
// field's hash in turn.
std::size_t combineHash(std::size_t seed, std::size_t value);

// A failed decode: what was expected and found, and the key path below the field ("[2]",
// ".name"), built while the failure climbs out of nested arrays and dictionaries.
struct Failure {
    std::int64_t code = kCodingErrorWrongKind;
    std::string path;
    std::string message;
};

// The "Coding" error for a field that did not decode: the failure's code; the class name and the
// key path (fieldName then failure.path) in the user info; "<class>.<key path>: <message>" as its
// localized description.
ErrorPtr makeError(std::string_view className, std::string_view fieldName, Failure failure);

}  // namespace codable

// How one field type is coded, compared, hashed and shown. Not for use outside this header and
// Codable.cpp.
namespace codable::detail {

std::size_t hashValue(const Value& value);
std::size_t hashBytes(const Value::Data& bytes);

// Fill the failure and answer false, so that a decoder can return them.
bool wrongKind(Failure& failure, std::string_view expected, const Value& found);
bool outOfRange(Failure& failure, std::int64_t found);

template <class T>
struct Traits;

template <class T>
concept Coded = requires { Traits<T>::encode; };

template <class T>
struct IsObjectPointer : std::false_type {};
template <class T>
    requires std::derived_from<std::remove_const_t<T>, Object>
struct IsObjectPointer<std::shared_ptr<T>> : std::true_type {};

// Values for which encode() leaves the key out and decode() accepts null.
template <class T>
bool isAbsent(const T& value)
{
    if constexpr (IsObjectPointer<T>::value) return value == nullptr;
    return false;
}
template <class T>
bool isAbsent(const std::optional<T>& value)
{
    return !value.has_value();
}

template <>
struct Traits<bool> {
    static Value encode(bool v) { return Value(v); }
    static bool decode(const Value& value, bool& out, Failure& failure)
    {
        auto v = value.boolean();
        if (!v) return wrongKind(failure, "boolean", value);
        out = *v;
        return true;
    }
    static bool equal(bool a, bool b) { return a == b; }
    static std::size_t hash(bool v) { return v ? 1 : 2; }
    static void describe(bool v, std::string& out) { out += v ? "true" : "false"; }
};

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Traits<T> {
    // Values have signed 64-bit integers only: an unsigned 64-bit field travels as the same bits,
    // so that every value round-trips; narrower fields are range-checked.
    static Value encode(T v) { return Value(static_cast<std::int64_t>(v)); }
    static bool decode(const Value& value, T& out, Failure& failure)
    {
        auto v = value.integer();
        if (!v) return wrongKind(failure, "integer", value);
        if constexpr (!std::is_unsigned_v<T> || sizeof(T) < sizeof(std::int64_t)) {
            if (!std::in_range<T>(*v)) return outOfRange(failure, *v);
        }
        out = static_cast<T>(*v);
        return true;
    }
    static bool equal(T a, T b) { return a == b; }
    static std::size_t hash(T v) { return std::hash<T>{}(v); }
    static void describe(T v, std::string& out) { out += std::to_string(v); }
};

template <std::floating_point T>
struct Traits<T> {
    static Value encode(T v) { return Value(static_cast<double>(v)); }
    static bool decode(const Value& value, T& out, Failure& failure)
    {
        auto v = value.real();
        if (!v) return wrongKind(failure, "real", value);
        out = static_cast<T>(*v);
        return true;
    }
    static bool equal(T a, T b) { return a == b; }
    static std::size_t hash(T v) { return v == 0 ? 0 : std::hash<T>{}(v); }  // 0.0 == -0.0
    static void describe(T v, std::string& out) { out += Value(static_cast<double>(v)).description(); }
};

template <>
struct Traits<std::string> {
    static Value encode(const std::string& v) { return Value(v); }
    static bool decode(const Value& value, std::string& out, Failure& failure)
    {
        const std::string* v = value.string();
        if (!v) return wrongKind(failure, "string", value);
        out = *v;
        return true;
    }
    static bool equal(const std::string& a, const std::string& b) { return a == b; }
    static std::size_t hash(const std::string& v) { return std::hash<std::string>{}(v); }
    static void describe(const std::string& v, std::string& out) { out += Value(std::string_view(v)).description(); }
};

template <>
struct Traits<Value::Data> {
    static Value encode(const Value::Data& v) { return Value(v); }
    static bool decode(const Value& value, Value::Data& out, Failure& failure)
    {
        const Value::Data* v = value.data();
        if (!v) return wrongKind(failure, "data", value);
        out = *v;
        return true;
    }
    static bool equal(const Value::Data& a, const Value::Data& b) { return a == b; }
    static std::size_t hash(const Value::Data& v) { return hashBytes(v); }
    // As Value shows data, by its length only (it may be a picture, a certificate or a key),
    // without copying the bytes into a Value first.
    static void describe(const Value::Data& v, std::string& out)
    {
        out += "<data: " + std::to_string(v.size()) + (v.size() == 1 ? " byte>" : " bytes>");
    }
};

template <>
struct Traits<Value::Date> {
    static Value encode(Value::Date v) { return Value(v); }
    static bool decode(const Value& value, Value::Date& out, Failure& failure)
    {
        auto v = value.dateValue();
        if (!v) return wrongKind(failure, "date", value);
        out = *v;
        return true;
    }
    static bool equal(Value::Date a, Value::Date b) { return a == b; }
    static std::size_t hash(Value::Date v) { return Traits<double>::hash(v.secondsSinceReferenceDate); }
    static void describe(Value::Date v, std::string& out) { out += Value(v).description(); }
};

// Travels as its upper-case string form, the form that property lists and peers hold; either
// case reads.
template <>
struct Traits<UUID> {
    static Value encode(const UUID& v) { return Value(v.string()); }
    static bool decode(const Value& value, UUID& out, Failure& failure)
    {
        const std::string* text = value.string();
        if (!text) return wrongKind(failure, "UUID string", value);
        auto uuid = UUID::fromString(*text);
        if (!uuid) {
            failure.code = kCodingErrorWrongKind;
            failure.message = "expected UUID string, found a string of another form";
            return false;
        }
        out = *uuid;
        return true;
    }
    static bool equal(const UUID& a, const UUID& b) { return a == b; }
    static std::size_t hash(const UUID& v) { return std::hash<UUID>{}(v); }
    static void describe(const UUID& v, std::string& out) { out += v.string(); }
};

// Travels as its absolute string; a string that is not a URL does not decode.
template <>
struct Traits<URL> {
    static Value encode(const URL& v) { return Value(v.absoluteString()); }
    static bool decode(const Value& value, URL& out, Failure& failure)
    {
        const std::string* text = value.string();
        if (!text) return wrongKind(failure, "URL string", value);
        auto url = URL::fromString(*text);
        if (!url) {
            failure.code = kCodingErrorWrongKind;
            failure.message = "expected URL string, found a string of another form";
            return false;
        }
        out = std::move(*url);
        return true;
    }
    static bool equal(const URL& a, const URL& b) { return a == b; }
    static std::size_t hash(const URL& v) { return std::hash<URL>{}(v); }
    static void describe(const URL& v, std::string& out) { out += Value(std::string_view(v.absoluteString())).description(); }
};

template <>
struct Traits<Value> {
    static Value encode(const Value& v) { return v; }
    static bool decode(const Value& value, Value& out, Failure&)
    {
        out = value;
        return true;
    }
    static bool equal(const Value& a, const Value& b) { return a == b; }
    static std::size_t hash(const Value& v) { return hashValue(v); }
    static void describe(const Value& v, std::string& out) { out += v.description(); }
};

template <class T>
    requires std::derived_from<std::remove_const_t<T>, Object>
struct Traits<std::shared_ptr<T>> {
    using Pointee = std::remove_const_t<T>;
    static Value encode(const std::shared_ptr<T>& v) { return Value(std::shared_ptr<const Pointee>(v)); }
    static bool decode(const Value& value, std::shared_ptr<T>& out, Failure& failure)
    {
        if (value.isNull()) {
            out = nullptr;
            return true;
        }
        if (!value.isObject()) return wrongKind(failure, "object", value);
        auto typed = std::dynamic_pointer_cast<const Pointee>(value.object());
        if (!typed) {
            failure.message = "expected " + expectedName() + ", found a " + std::string(value.object()->className());
            return false;
        }
        // A decoded object is new and owned by nobody else, so the field may hold it mutably.
        out = std::const_pointer_cast<Pointee>(typed);
        return true;
    }
    static bool equal(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
    {
        return a == b || (a && b && a->isEqual(*b));
    }
    static std::size_t hash(const std::shared_ptr<T>& v) { return v ? v->hash() : 0; }
    static void describe(const std::shared_ptr<T>& v, std::string& out) { out += v ? v->description() : "none"; }

    static std::string expectedName()
    {
        if constexpr (requires { Pointee::kClassName; })
            return "a " + std::string(Pointee::kClassName);
        else
            return "an object";
    }
};

template <Coded T>
struct Traits<std::optional<T>> {
    static Value encode(const std::optional<T>& v) { return v ? Traits<T>::encode(*v) : Value(); }
    static bool decode(const Value& value, std::optional<T>& out, Failure& failure)
    {
        // An optional Value keeps null as a value of its own: it tells "set to null" from "absent".
        if (value.isNull() && !std::same_as<T, Value>) {
            out.reset();
            return true;
        }
        T decoded{};
        if (!Traits<T>::decode(value, decoded, failure)) return false;
        out = std::move(decoded);
        return true;
    }
    static bool equal(const std::optional<T>& a, const std::optional<T>& b)
    {
        if (a.has_value() != b.has_value()) return false;
        return !a || Traits<T>::equal(*a, *b);
    }
    static std::size_t hash(const std::optional<T>& v) { return v ? combineHash(1, Traits<T>::hash(*v)) : 0; }
    static void describe(const std::optional<T>& v, std::string& out)
    {
        if (v)
            Traits<T>::describe(*v, out);
        else
            out += "none";
    }
};

template <Coded T>
struct Traits<std::vector<T>> {
    static Value encode(const std::vector<T>& v)
    {
        Value::Array array;
        array.reserve(v.size());
        for (const auto& element : v) array.push_back(Traits<T>::encode(element));
        return Value(std::move(array));
    }
    static bool decode(const Value& value, std::vector<T>& out, Failure& failure)
    {
        const Value::Array* array = value.array();
        if (!array) return wrongKind(failure, "array", value);
        std::vector<T> decoded;
        decoded.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            T element{};
            if (!Traits<T>::decode((*array)[i], element, failure)) {
                failure.path = "[" + std::to_string(i) + "]" + failure.path;
                return false;
            }
            decoded.push_back(std::move(element));
        }
        out = std::move(decoded);
        return true;
    }
    static bool equal(const std::vector<T>& a, const std::vector<T>& b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!Traits<T>::equal(a[i], b[i])) return false;
        return true;
    }
    static std::size_t hash(const std::vector<T>& v)
    {
        std::size_t seed = v.size();
        for (const auto& element : v) seed = combineHash(seed, Traits<T>::hash(element));
        return seed;
    }
    static void describe(const std::vector<T>& v, std::string& out)
    {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            Traits<T>::describe(v[i], out);
        }
        out += ']';
    }
};

template <Coded T, class Compare>
struct Traits<std::map<std::string, T, Compare>> {
    using Map = std::map<std::string, T, Compare>;
    static Value encode(const Map& v)
    {
        Value::Dictionary dictionary;
        for (const auto& [key, element] : v) dictionary.emplace(key, Traits<T>::encode(element));
        return Value(std::move(dictionary));
    }
    static bool decode(const Value& value, Map& out, Failure& failure)
    {
        const Value::Dictionary* dictionary = value.dictionary();
        if (!dictionary) return wrongKind(failure, "dictionary", value);
        Map decoded;
        for (const auto& [key, element] : *dictionary) {
            T decodedElement{};
            if (!Traits<T>::decode(element, decodedElement, failure)) {
                failure.path = "." + key + failure.path;
                return false;
            }
            decoded.emplace(key, std::move(decodedElement));
        }
        out = std::move(decoded);
        return true;
    }
    static bool equal(const Map& a, const Map& b)
    {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i->first != j->first || !Traits<T>::equal(i->second, j->second)) return false;
        return true;
    }
    static std::size_t hash(const Map& v)
    {
        std::size_t seed = v.size();
        for (const auto& [key, element] : v)
            seed = combineHash(combineHash(seed, std::hash<std::string>{}(key)), Traits<T>::hash(element));
        return seed;
    }
    static void describe(const Map& v, std::string& out)
    {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : v) {
            if (!first) out += ", ";
            first = false;
            out += Value(std::string_view(key)).description();
            out += ": ";
            Traits<T>::describe(element, out);
        }
        out += '}';
    }
};

template <class Field>
struct FieldTraitsOf;
template <class Owner, class T>
struct FieldTraitsOf<CodableField<Owner, T>> {
    using type = Traits<T>;
};

}  // namespace codable::detail

// The coding, equality, hash and description of Derived, from Derived::codableFields() and
// Derived::kClassName. Derived has a public default constructor when it is to be decoded from the
// wire (it is then registered with ClassRegistration<Derived>).
template <class Derived>
class Codable : public CodableObject {
public:
    std::string_view className() const override { return Derived::kClassName; }

    // "<ClassName: field = value, ...>", strings quoted, data as its length, secret fields as
    // "<redacted>".
    std::string description() const override
    {
        std::string text = "<";
        text += className();
        bool first = true;
        Derived::codableFields().forEach([&](const auto& field) {
            text += first ? ": " : ", ";
            first = false;
            text += field.name;
            text += " = ";
            if (field.secret)
                text += "<redacted>";
            else
                FieldTraits<decltype(field)>::describe(self().*field.member, text);
        });
        text += '>';
        return text;
    }

    // Same class and every field equal; objects compare by isEqual, recursively.
    bool isEqual(const Object& other) const override
    {
        if (this == &other) return true;
        if (typeid(other) != typeid(*this)) return false;
        const Derived& that = static_cast<const Derived&>(other);
        return Derived::codableFields().all([&](const auto& field) {
            return FieldTraits<decltype(field)>::equal(self().*field.member, that.*field.member);
        });
    }

    std::size_t hash() const override
    {
        std::size_t seed = std::hash<std::string_view>{}(className());
        Derived::codableFields().forEach(
            [&](const auto& field) { seed = codable::combineHash(seed, FieldTraits<decltype(field)>::hash(self().*field.member)); });
        return seed;
    }

    Value::Dictionary encode() const override
    {
        Value::Dictionary dictionary;
        Derived::codableFields().forEach([&](const auto& field) {
            const auto& value = self().*field.member;
            if (!codable::detail::isAbsent(value)) dictionary.emplace(std::string(field.name), FieldTraits<decltype(field)>::encode(value));
        });
        return dictionary;
    }

    bool decode(const Value::Dictionary& dictionary, ErrorPtr* error) override
    {
        return Derived::codableFields().all([&](const auto& field) {
            auto it = dictionary.find(field.name);
            if (it == dictionary.end()) return true;
            codable::Failure failure;
            if (FieldTraits<decltype(field)>::decode(it->second, static_cast<Derived&>(*this).*field.member, failure)) return true;
            setError(error, codable::makeError(className(), field.name, std::move(failure)));
            return false;
        });
    }

    // A class without fields (most requests) need not declare its own list.
    static const CodableFields<>& codableFields()
    {
        static constexpr CodableFields<> none{};
        return none;
    }

protected:
    Codable() = default;

    template <class Owner, codable::detail::Coded T>
    static constexpr CodableField<Owner, T> field(std::string_view name, T Owner::*member)
    {
        return {name, member, false};
    }
    // Encoded like any other field, but never shown by description().
    template <class Owner, codable::detail::Coded T>
    static constexpr CodableField<Owner, T> secretField(std::string_view name, T Owner::*member)
    {
        return {name, member, true};
    }

private:
    template <class Field>
    using FieldTraits = typename codable::detail::FieldTraitsOf<std::remove_cvref_t<Field>>::type;

    const Derived& self() const { return static_cast<const Derived&>(*this); }
};
