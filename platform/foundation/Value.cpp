/*
 * Gives access to the one kind a value holds, compares values and renders them as text for people
 * to read. The accessors return nothing on a kind mismatch rather than converting, except
 * number(), which also takes integers. description() walks nested arrays and dictionaries
 * recursively, appending to a single string through the helpers for strings, reals and dates.
 * isValidUTF8() decides how the string helper treats bytes past ASCII.
 */
#include "platform/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "platform/foundation/Object.h"

Value::Value(ObjectPtr v)
{
    // A null pointer is not stored, so the storage keeps its default state. The comparison and the
    // description dereference the object without a test and rely on this.
    if (v) mStorage = std::move(v);
}

bool operator==(const Value& a, const Value& b)
{
    // Different kinds are unequal even when their numbers agree: integer 1 is not equal to real
    // 1.0.
    if (a.mStorage.index() != b.mStorage.index()) return false;
    // The same object is equal without asking it; only two distinct objects are compared through
    // isEqual().
    if (a.isObject()) return a.object() == b.object() || a.object()->isEqual(*b.object());
    return a.mStorage == b.mStorage;
}

std::optional<bool> Value::boolean() const
{
    if (const auto* v = std::get_if<bool>(&mStorage)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const
{
    if (const auto* v = std::get_if<std::int64_t>(&mStorage)) return *v;
    return std::nullopt;
}

std::optional<double> Value::real() const
{
    if (const auto* v = std::get_if<double>(&mStorage)) return *v;
    return std::nullopt;
}

std::optional<double> Value::number() const
{
    // Integers beyond 2^53 may be rounded here; integer() gives the exact value.
    if (const auto* v = std::get_if<std::int64_t>(&mStorage)) return static_cast<double>(*v);
    return real();
}

std::optional<Value::Date> Value::dateValue() const
{
    if (const auto* v = std::get_if<Date>(&mStorage)) return *v;
    return std::nullopt;
}

const Value::ObjectPtr& Value::object() const
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call.
    static const ObjectPtr none;
    const auto* p = std::get_if<ObjectPtr>(&mStorage);
    return p ? *p : none;
}

// Null means either that the key is absent or that this value is not a dictionary. The pointer
// refers to the entry inside this value, so it is good only while that entry exists.
const Value* Value::find(std::string_view key) const
{
    const Dictionary* entries = dictionary();
    if (!entries) return nullptr;
    auto it = entries->find(key);
    return it == entries->end() ? nullptr : &it->second;
}

std::string_view Value::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Integer: return "integer";
    case Kind::Real: return "real";
    case Kind::String: return "string";
    case Kind::Data: return "data";
    case Kind::Date: return "date";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::Object: return "object";
    }
    return "unknown";
}

namespace {

// Descriptions end up in logs and error messages, which must stay valid UTF-8 even when a string
// is not: then every byte past ASCII is shown as an escape.
void appendQuoted(std::string& out, std::string_view text)
{
    // Decided once for the whole string: a single bad byte makes the bytes of valid characters
    // escapes as well. The bytes C3 A9 alone are copied as they are, but C3 A9 FF comes out as
    // \xc3\xa9\xff.
    const bool escapeHighBytes = !isValidUTF8(text);
    out += '"';
    for (char c : text) {
        if (escapeHighBytes && static_cast<unsigned char>(c) >= 0x80) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendReal(std::string& out, double value)
{
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // which fits in the buffer. 3.0 comes out as "3" and gets its ".0" below; 1e30 comes out as
    // "1e+30" and is left alone.
    auto [end, status] = std::to_chars(text, text + sizeof text, value);
    std::string_view written(text, status == std::errc() ? static_cast<std::size_t>(end - text) : 0);
    out += written;
    // A whole real would read like an integer otherwise, and the two never compare equal.
    if (std::isfinite(value) && written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Moves day zero to 1 March of year 0, so that a leap day falls at the end of a counted year.
    // Day 0 becomes 719468, which lies in era 4 at day 135080, year 369, day 306 of that year, and
    // ends as 1 January 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
    // shifted first to round down: -1 gives era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365: one every four years, less those of the
    // century years, with a last term that keeps the final day of the era in year 399.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counted from March, month lengths repeat every five months over 153 days, so this gives 0
    // for March up to 11 for February.
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February close a year counted from March, so they belong to the next calendar
    // year.
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

void appendDate(std::string& out, Value::Date date)
{
    const double unixTime = date.secondsSinceReferenceDate + Value::kReferenceDateUnixTime;
    // Past about 292 billion years the day count overflows; such a date is shown as its number.
    if (!std::isfinite(unixTime) || std::fabs(unixTime) > 1e16) {
        out += "<date: ";
        appendReal(out, date.secondsSinceReferenceDate);
        out += " s>";
        return;
    }
    // Rounding down keeps the fraction positive before 1970 too: -0.25 becomes second -1 and 750
    // milliseconds, shown as 23:59:59.750 on the day before.
    const double wholeSeconds = std::floor(unixTime);
    // Rounding can reach 1000, as with a fraction of 0.9996. That is carried into the seconds on
    // the next line, and no fraction is printed for it.
    const auto milliseconds = static_cast<int>(std::lround((unixTime - wholeSeconds) * 1000.0));
    const auto seconds = static_cast<std::int64_t>(wholeSeconds) + (milliseconds == 1000 ? 1 : 0);
    // Rounds down as well: second -1 gives day -1 and second 86399 of that day, where plain
    // division would give day 0 and a negative time.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month, day,
                               static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                               static_cast<int>(secondOfDay % 60));
    out.append(text, static_cast<std::size_t>(length));
    if (milliseconds != 0 && milliseconds != 1000) {
        std::snprintf(text, sizeof text, ".%03d", milliseconds);
        out += text;
    }
    out += 'Z';
}

// The kind is switched on first, so each accessor dereferenced below has a value. Containers call
// back into this function, so the stack depth follows the nesting of the value.
void appendDescription(std::string& out, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Boolean: out += *value.boolean() ? "true" : "false"; break;
    case Value::Kind::Integer: out += std::to_string(*value.integer()); break;
    case Value::Kind::Real: appendReal(out, *value.real()); break;
    case Value::Kind::String: appendQuoted(out, *value.string()); break;
    case Value::Kind::Data: {
        const std::size_t size = value.data()->size();
        out += "<data: " + std::to_string(size) + (size == 1 ? " byte>" : " bytes>");
        break;
    }
    case Value::Kind::Date: appendDate(out, *value.dateValue()); break;
    case Value::Kind::Array: {
        out += '[';
        // Empty before the first element and a comma after it, so an empty array prints as [] with
        // no stray separator.
        const char* separator = "";
        for (const Value& element : *value.array()) {
            out += separator;
            appendDescription(out, element);
            separator = ", ";
        }
        out += ']';
        break;
    }
    case Value::Kind::Dictionary: {
        out += '{';
        const char* separator = "";
        for (const auto& [key, element] : *value.dictionary()) {
            out += separator;
            appendQuoted(out, key);
            out += ": ";
            appendDescription(out, element);
            separator = ", ";
        }
        out += '}';
        break;
    }
    case Value::Kind::Object: out += value.object()->description(); break;
    }
}

} // namespace

std::string Value::description() const
{
    std::string out;
    appendDescription(out, *this);
    return out;
}

std::ostream& operator<<(std::ostream& stream, const Value& value)
{
    return stream << value.description();
}

// Checks one sequence at a time, decoding it to a code point on the way. Empty input is valid.
bool isValidUTF8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        char32_t minimum;
        char32_t codePoint;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, codePoint = lead & 0x07;
        } else {
            // The lead is a stray continuation byte (0x80 to 0xBF) or is 0xF8 or above, and
            // neither can start a sequence.
            return false;
        }
        // Must come before the loop, which reads p[1] up to p[length - 1]; a sequence cut off by
        // the end of the input is invalid.
        if (static_cast<std::size_t>(end - p) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        // Refuses characters written in more bytes than they need, such as C0 80, which decodes to
        // 0 and is below the two-byte minimum of 0x80. Surrogates and values past the end of
        // Unicode are refused too.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}
