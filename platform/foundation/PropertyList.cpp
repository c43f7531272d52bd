/*
 * Reads property lists by choosing a reader from the first bytes, and passes binary reading and
 * writing on to their own classes. XML takes three steps in a fixed order: XMLStructureCheck walks
 * the text and counts its values and keys, libplist builds a tree from the same text, and
 * convert() turns that tree into a Value and compares its own counts with the first ones. A
 * failure at any step yields nullopt with an error set, never a partial value.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/BinaryPropertyListWriter.h"

ErrorPtr PropertyList::makeError(ErrorCode code, std::string description)
{
    return Error::make(std::string(kErrorDomain), code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

std::optional<Value> PropertyList::read(std::span<const std::uint8_t> bytes, ErrorPtr* error)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The full eight-byte header is tested before its six-byte prefix, so that what reaches the
    // second test is another binary version. Everything else, empty input included, goes to the
    // XML reader, which rejects empty input for having no top-level element.
    if (text.starts_with("bplist00")) return readBinary(bytes, error);
    if (text.starts_with("bplist")) {
        // substr() clamps to what is there, so a header cut short after "bplist" can still be
        // quoted.
        setError(error, makeError(kErrorMalformed, "binary property list of unsupported version \"" +
                                                       std::string(text.substr(0, 8)) + "\""));
        return std::nullopt;
    }
    return readXML(bytes, error);
}

std::optional<Value> PropertyList::readBinary(std::span<const std::uint8_t> bytes, ErrorPtr* error)
{
    return BinaryPropertyListReader(bytes).read(error);
}

std::optional<std::vector<std::uint8_t>> PropertyList::writeBinary(const Value& value, ErrorPtr* error)
{
    return BinaryPropertyListWriter().write(value, error);
}

// XML goes through libplist, which is lenient where we must not be: it silently reads a malformed
// number as 0, keeps the last of two equal keys, drops a key without a value and recurses without
// bound. So the text is first checked here (structure, nesting depth, the syntax of every scalar),
// and the tree it builds is converted without recursion and compared with what the check counted.
namespace {

enum class Element { Plist, Array, Dict, Key, String, Integer, Real, Date, Data, True, False };

// What a document holds, containers counted as values and <plist> not at all. A dictionary with
// one key whose value is an array of one boolean gives 3 values and 1 key. convert() must count by
// the same rules, or sound documents would fail the comparison.
struct XMLCounts {
    std::uint64_t values = 0;
    std::uint64_t keys = 0;
};

// Matches the whole name with its case, so <Dict> is unknown; the caller treats an unknown name as
// an error.
std::optional<Element> elementNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, Element> kElements[] = {
        {"plist", Element::Plist},     {"array", Element::Array}, {"dict", Element::Dict}, {"key", Element::Key},
        {"string", Element::String},   {"integer", Element::Integer}, {"real", Element::Real}, {"date", Element::Date},
        {"data", Element::Data},       {"true", Element::True},   {"false", Element::False},
    };
    for (const auto& [elementName, element] : kElements)
        if (elementName == name) return element;
    return std::nullopt;
}

bool isContainer(Element element) { return element == Element::Array || element == Element::Dict; }
// Booleans and keys are included: text inside a boolean is gathered like any other, so that
// close() can reject it.
bool holdsText(Element element) { return element != Element::Plist && !isContainer(element); }
bool isValueElement(Element element) { return element != Element::Plist && element != Element::Key; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result points into the caller's characters and is good only as long as they are.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Accepts a sign and decimal digits, or 0x and hexadecimal digits without a minus, within the
// range of int64. The whole text must be used up, so "12a", "-" and "0x" all fail.
bool isInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        if (negative) return false;
        base = 16;
        text.remove_prefix(2);
    }
    // Parsed without its sign into 64 unsigned bits, so that the magnitude of the lowest int64,
    // one more than the highest, can be held and compared.
    std::uint64_t magnitude = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return false;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // "-9223372036854775808" passes, since its magnitude equals limit + 1; the same digits without
    // the minus fail.
    return magnitude <= (negative ? limit + 1 : limit);
}

// True for "007" and "-07", but not for "0", which is a single digit, nor for "0x10", where an x
// follows the zero.
bool hasLeadingZero(std::string_view text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return text.size() > 1 && text[0] == '0' && std::isdigit(static_cast<unsigned char>(text[1]));
}

bool isReal(std::string_view text)
{
    // std::from_chars does not take a leading plus, so it is removed first.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && status == std::errc() && end == text.data() + text.size();
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // its year and keeps it out of the month arithmetic.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so a negative year is shifted first to round down: year -1
    // gives era -1 and yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Months run from March as 0, and the fraction yields the days before each. For 15 June it is
    // (153 * 3 + 2) / 5 = 92, the days of March, April and May, and 92 + 15 - 1 = 106.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. For 2001-01-01,
    // counted in year 2000, that is 5 * 146097 + 306 - 719468 = 11323.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The one form property lists write, "2020-06-15T12:30:45Z", within the seconds (since 2001, as a
// 32-bit integer) that libplist hands back.
bool isDate(std::string_view text)
{
    // The size is tested first, which makes each fixed position below valid to read.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z')
        return false;
    // A field must be digits over its full width: in "1:" parsing stops after one character, short
    // of the end, and the field fails.
    const auto field = [&](std::size_t at, std::size_t length, unsigned& value) {
        auto [end, status] = std::from_chars(text.data() + at, text.data() + at + length, value);
        return status == std::errc() && end == text.data() + at + length && std::isdigit(static_cast<unsigned char>(text[at]));
    };
    unsigned year, month, day, hour, minute, second;
    if (!field(0, 4, year) || !field(5, 2, month) || !field(8, 2, day) || !field(11, 2, hour) || !field(14, 2, minute) ||
        !field(17, 2, second))
        return false;
    static constexpr unsigned kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked before it indexes the table, so 0 or 13 never reads outside it. The
    // table allows 29 days in February, and the last test takes them back in common years.
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                                 static_cast<std::int64_t>(Value::kReferenceDateUnixTime);
    // Both ends of the 32-bit range are themselves refused.
    return seconds > std::numeric_limits<std::int32_t>::min() && seconds < std::numeric_limits<std::int32_t>::max();
}

// Checks the alphabet, the padding and the length, skipping white space anywhere. "QQ==" passes
// with 4 symbols, 2 of them padding; "QQ=" fails with 3; "QQ==QQ==" fails at the first letter
// after the padding. Empty text passes and stands for empty data.
bool isBase64(std::string_view text)
{
    std::size_t symbols = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (padding != 0 || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
            return false;
        }
        // Padding counts as a symbol too, so the total has to be a multiple of four.
        ++symbols;
    }
    return padding <= 2 && symbols % 4 == 0;
}

// Checks the document's structure and the syntax of its scalars, and counts values and keys.
class XMLStructureCheck {
public:
    // Only a view is kept: the text must outlive the check. The counters and the failure are never
    // reset, so one object serves one run.
    explicit XMLStructureCheck(std::string_view text) : mText(text) {}

    bool run(XMLCounts& counts, ErrorPtr* error)
    {
        // Characters are checked over the whole text first, so a forbidden one is reported ahead
        // of any structural error, even one on an earlier line.
        const bool ok = charactersAreAllowed() && scan();
        if (!ok) setError(error, PropertyList::makeError(mCode, "line " + std::to_string(lineAt(mFailureAt)) + ": " + mFailure));
        // Copied on failure too, where the counts cover only the part scanned so far.
        counts = mCounts;
        return ok;
    }

private:
    // One element whose end tag has not been reached. mOpen holds these from the outermost to the
    // innermost, and the last one decides what may come next.
    struct Open {
        Element element;
        bool hasChild = false;
        bool expectingValue = false;  // a dictionary whose last child was a key
        // Gathered in pieces, because a comment or a CDATA section splits the text of an element:
        // "12", a comment and "34" make "1234". References are kept as written.
        std::string text;
    };

    std::size_t lineAt(std::size_t position) const
    {
        return 1 + static_cast<std::size_t>(std::count(mText.begin(), mText.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
    }

    // Records where and why the check stopped. It returns false so that a caller can record and
    // leave in one statement.
    bool fail(std::size_t at, std::string why, PropertyList::ErrorCode code = PropertyList::kErrorMalformed)
    {
        mFailureAt = at;
        mFailure = std::move(why);
        mCode = code;
        return false;
    }

    // XML has no NUL and no control characters but tab and line ends, escaped or not; the reader
    // underneath would cut a string at a NUL and read the rest as something else.
    bool charactersAreAllowed()
    {
        for (std::size_t i = 0; i < mText.size(); ++i) {
            const auto c = static_cast<unsigned char>(mText[i]);
            // Only the ampersand is stepped over after a good reference; its remaining characters
            // are plain ones and pass the test below. Comments and CDATA are not exempt.
            if (c == '&' && i + 1 < mText.size() && mText[i + 1] == '#') {
                if (!referenceIsAllowed(i)) return false;
                continue;
            }
            // Bytes from 0x80 up pass here, UTF-8 or not; convert() checks the encoding of strings
            // and keys.
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') continue;
            static constexpr char kHex[] = "0123456789ABCDEF";
            return fail(i, std::string("a character XML does not allow (0x") + kHex[c >> 4] + kHex[c & 0xF] + ")");
        }
        return true;
    }

    // A character reference ("&#…;" or "&#x…;") at `at` must name a character XML allows.
    bool referenceIsAllowed(std::size_t at)
    {
        std::size_t i = at + 2;
        const bool hex = i < mText.size() && (mText[i] == 'x' || mText[i] == 'X');
        if (hex) ++i;
        std::uint64_t code = 0;
        std::size_t digits = 0;
        // At most nine digits are read, which keeps the code far below the 64-bit limit. A longer
        // reference then fails for want of its semicolon, leading zeros or not.
        for (; i < mText.size() && mText[i] != ';' && digits <= 8; ++i, ++digits) {
            const char d = mText[i];
            int value = -1;
            if (d >= '0' && d <= '9') value = d - '0';
            else if (hex && d >= 'a' && d <= 'f') value = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F') value = d - 'A' + 10;
            if (value < 0) return fail(at, "a character reference that does not parse");
            // "&#x41;" gives 4, then 4 * 16 + 1 = 65, an allowed character.
            code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(value);
        }
        if (digits == 0 || i >= mText.size() || mText[i] != ';') return fail(at, "a character reference that does not parse");
        // The gaps leave out the surrogates, 0xD800 to 0xDFFF, as well as 0xFFFE and 0xFFFF.
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        return allowed || fail(at, "a reference to a character XML does not allow (" + std::to_string(code) + ")");
    }

    // Moves the position just beyond the terminator, or leaves it in place and fails when there is
    // none.
    bool skipPast(std::size_t& position, std::string_view terminator, std::string_view what)
    {
        const std::size_t end = mText.find(terminator, position);
        if (end == std::string_view::npos) return fail(position, "unterminated " + std::string(what));
        position = end + terminator.size();
        return true;
    }

    // Walks the text once, one run of text or one piece of markup per turn. Longer openings are
    // tested before "<!", which is a prefix of both a comment and a CDATA section. Each turn moves
    // the position forward or fails, so the loop ends.
    bool scan()
    {
        std::size_t position = 0;
        while (position < mText.size()) {
            const std::size_t start = position;
            if (mText[position] != '<') {
                const std::size_t end = std::min(mText.find('<', position), mText.size());
                const std::string_view run = mText.substr(position, end - position);
                // White space counts as content inside a scalar; between containers it is only
                // layout and is dropped.
                if (!mOpen.empty() && holdsText(mOpen.back().element)) mOpen.back().text += run;
                else if (!trimmed(run).empty()) return fail(position, "text outside a value");
                position = end;
            } else if (mText.substr(position).starts_with("<?")) {
                if (!skipPast(position, "?>", "processing instruction")) return false;
            } else if (mText.substr(position).starts_with("<!--")) {
                if (!skipPast(position, "-->", "comment")) return false;
            } else if (mText.substr(position).starts_with("<![CDATA[")) {
                if (mOpen.empty() || !holdsText(mOpen.back().element)) return fail(position, "CDATA outside a value");
                if (!skipPast(position, "]]>", "CDATA section")) return false;
                // The 9 is the length of the opening and the 3 that of "]]>". For "<![CDATA[ab]]>"
                // at 0, the position is now 14 and 14 - 3 - 9 = 2 characters are kept.
                mOpen.back().text += mText.substr(start + 9, position - 3 - (start + 9));
            } else if (mText.substr(position).starts_with("<!")) {
                if (!mOpen.empty() || mSawTop) return fail(position, "declaration inside the document");
                // A document type declaration; its internal subset sits between brackets.
                int brackets = 0;
                // A '>' between brackets belongs to a declaration of the internal subset, so only
                // one outside them ends the loop.
                for (++position; position < mText.size(); ++position) {
                    const char c = mText[position];
                    if (c == '[') ++brackets;
                    else if (c == ']') --brackets;
                    else if (c == '>' && brackets <= 0) break;
                }
                if (position == mText.size()) return fail(start, "unterminated declaration");
                ++position;
            } else if (!tag(position)) {
                return false;
            }
        }
        if (!mOpen.empty()) return fail(mText.size(), "the document ends inside an element");
        // Reached by empty input and by documents with only comments or declarations.
        if (!mSawTop) return fail(mText.size(), "no property list in the document");
        return true;
    }

    // Reads one start, end or self-closing tag and hands it to open() or close(). Attributes are
    // stepped over, not interpreted. The position moves beyond the tag first, while errors still
    // point at its '<'.
    bool tag(std::size_t& position)
    {
        const std::size_t start = position;
        const bool closing = position + 1 < mText.size() && mText[position + 1] == '/';
        std::size_t nameEnd = position + (closing ? 2 : 1);
        const std::size_t nameStart = nameEnd;
        while (nameEnd < mText.size() && (std::isalnum(static_cast<unsigned char>(mText[nameEnd])) || mText[nameEnd] == '-' ||
                                          mText[nameEnd] == '_' || mText[nameEnd] == ':' || mText[nameEnd] == '.'))
            ++nameEnd;
        const std::string_view name = mText.substr(nameStart, nameEnd - nameStart);
        char quote = 0;
        std::size_t end = nameEnd;
        for (; end < mText.size(); ++end) {
            const char c = mText[end];
            // Inside quotes a '>' or '<' is part of an attribute value, and only the same kind of
            // quote ends it.
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            } else if (c == '<') {
                return fail(start, "'<' inside a tag");
            }
        }
        if (end == mText.size()) return fail(start, "unterminated tag");
        // In "<true/>" the name ends at the slash, which is also the character before '>', so the
        // tag closes itself.
        const bool selfClosing = !closing && end > nameEnd && mText[end - 1] == '/';
        position = end + 1;
        const std::optional<Element> element = elementNamed(name);
        if (!element) return fail(start, "unknown element <" + std::string(name) + ">");
        if (closing) {
            // An end tag must match the innermost open element. This also guarantees close() a
            // non-empty stack.
            if (mOpen.empty() || mOpen.back().element != *element) return fail(start, "unexpected </" + std::string(name) + ">");
            return close(start);
        }
        if (!open(start, *element, name)) return false;
        // A self-closing element passes the same checks as one with an end tag: <string/> is an
        // empty string, while <integer/> fails because no digits are there.
        return !selfClosing || close(start);
    }

    // Checks that the element may stand here, updates its parent and the counts, and pushes it. A
    // value may be the top-level element without a <plist> around it.
    bool open(std::size_t at, Element element, std::string_view name)
    {
        const std::string tagName = "<" + std::string(name) + ">";
        if (mOpen.empty()) {
            if (mSawTop) return fail(at, "content after the top-level value");
            if (element == Element::Key) return fail(at, "<key> outside a dictionary");
            mSawTop = true;
        } else {
            Open& parent = mOpen.back();
            switch (parent.element) {
            case Element::Plist:
                if (parent.hasChild) return fail(at, "more than one top-level value");
                if (!isValueElement(element)) return fail(at, tagName + " inside <plist>");
                break;
            case Element::Array:
                if (!isValueElement(element)) return fail(at, tagName + " inside <array>");
                break;
            case Element::Dict:
                // Equal flags mean either a key where a value is due or a value where a key is
                // due. <plist> needs its own test, as it is no key and would otherwise pass as a
                // value.
                if (parent.expectingValue == (element == Element::Key) || element == Element::Plist)
                    return fail(at, parent.expectingValue ? "<key> without a value" : "dictionary value without a <key>");
                // Flips with each child: a key makes a value due, and the value makes a key due
                // again.
                parent.expectingValue = !parent.expectingValue;
                break;
            default: return fail(at, tagName + " inside a scalar element");
            }
            parent.hasChild = true;
        }
        // These counts are what convert() compares with the tree from libplist.
        if (element == Element::Key) ++mCounts.keys;
        else if (element != Element::Plist) ++mCounts.values;
        // The outermost container is level 1, and kMaximumDepth levels are still accepted. Scalars
        // and <plist> add no depth.
        if (isContainer(element) && ++mDepth > PropertyList::kMaximumDepth)
            return fail(at, "containers nested deeper than " + std::to_string(PropertyList::kMaximumDepth) + " levels",
                        PropertyList::kErrorTooDeep);
        mOpen.push_back(Open{element, false, false, {}});
        return true;
    }

    // Checks what can be judged only once the element is complete, then pops it. The caller makes
    // sure that an element is open.
    bool close(std::size_t at)
    {
        const Open& element = mOpen.back();
        // A view into the open element, so the pop has to wait until the text is no longer needed.
        // White space around a number or a date is ignored.
        const std::string_view text = trimmed(element.text);
        const auto invalid = [&](std::string_view what) {
            constexpr std::size_t kShown = 64;
            // Cut to 64 bytes, so that a huge bad value does not fill the error message.
            std::string shown = Value(std::string(text.substr(0, kShown))).description();
            if (text.size() > kShown) shown += "...";
            return fail(at, shown + " is not " + std::string(what));
        };
        switch (element.element) {
        case Element::Plist:
            if (!element.hasChild) return fail(at, "empty <plist>");
            break;
        case Element::Dict:
            // Catches a key that is last in its dictionary; open() sees only one that another key
            // follows.
            if (element.expectingValue) return fail(at, "<key> without a value");
            [[fallthrough]];
        // Shared by dictionaries and arrays, this undoes the increment made in open().
        case Element::Array: --mDepth; break;
        case Element::Integer:
            if (!isInteger(text)) return invalid("a 64-bit integer");
            if (hasLeadingZero(text)) return invalid("a decimal integer without leading zeros (libplist would read it as octal)");
            break;
        case Element::Real:
            if (!isReal(text)) return invalid("a real number");
            break;
        case Element::Date:
            if (!isDate(text)) return invalid("a date of the form 2001-01-01T00:00:00Z between 1932 and 2069");
            break;
        case Element::Data:
            if (!isBase64(text)) return invalid("base64 data");
            break;
        case Element::True:
        case Element::False:
            if (!text.empty()) return fail(at, "text inside a boolean");
            break;
        case Element::Key:
        // Any text will do here, empty included; its encoding is checked in convert().
        case Element::String: break;
        }
        mOpen.pop_back();
        return true;
    }

    std::string_view mText;
    std::vector<Open> mOpen;
    std::size_t mDepth = 0;
    // Set by the first element and never cleared, which is how a second top-level element or a
    // late declaration is recognized.
    bool mSawTop = false;
    XMLCounts mCounts;
    std::size_t mFailureAt = 0;
    std::string mFailure;
    PropertyList::ErrorCode mCode = PropertyList::kErrorMalformed;
};

// For memory that libplist allocates and leaves to the caller: the iterators and the dictionary
// keys.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Frees the whole tree from its root, so only the root may be held this way.
struct PlistDeleter {
    void operator()(void* p) const { plist_free(p); }
};

// Converts libplist's tree without recursion; the frames are the path from the root.
std::optional<Value> convert(plist_t root, const XMLCounts& expected, ErrorPtr* error)
{
    // A container still being filled: its node, the Value that receives the children, and the
    // place reached in the node. A parent takes no further child until the frame above it is
    // popped.
    struct Frame {
        plist_t node;
        Value* value;
        std::unique_ptr<void, FreeDeleter> iterator;
    };
    XMLCounts seen;
    std::string failure;
    PropertyList::ErrorCode code = PropertyList::kErrorMalformed;
    std::vector<Frame> stack;
    // Fills `into` from a node; a container is pushed and filled by the loop below.
    const auto take = [&](plist_t node, Value& into) {
        // Counted before the type is known, containers included, just as open() counts.
        ++seen.values;
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            into = Value(flag != 0);
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps every integer as 64 unsigned bits; the text was checked to fit int64.
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // The bits are kept and only read as signed: -1 arrives as 18446744073709551615 and
            // becomes -1 again.
            into = Value(std::bit_cast<std::int64_t>(bits));
            return true;
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            into = Value(real);
            return true;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            into = Value::date(static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6);
            return true;
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // Built from the pointer and its length, with an empty string for a null pointer.
            std::string string(text ? text : "", text ? length : 0);
            if (!isValidUTF8(string)) {
                failure = "a string is not valid UTF-8";
                return false;
            }
            into = Value(std::move(string));
            return true;
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            into = Value(bytes ? Value::Data(bytes, bytes + length) : Value::Data());
            return true;
        }
        case PLIST_ARRAY:
        case PLIST_DICT: {
            // The stack holds one frame for each open container, so its size is the depth of this
            // node's parent, and this is the same limit as in the text check.
            if (stack.size() >= PropertyList::kMaximumDepth) {
                code = PropertyList::kErrorTooDeep;
                failure = "containers nested deeper than " + std::to_string(PropertyList::kMaximumDepth) + " levels";
                return false;
            }
            const bool isArray = plist_get_node_type(node) == PLIST_ARRAY;
            void* iterator = nullptr;
            if (isArray) {
                into = Value(Value::Array());
                into.array()->reserve(plist_array_get_size(node));
                plist_array_new_iter(node, reinterpret_cast<plist_array_iter*>(&iterator));
            } else {
                into = Value(Value::Dictionary());
                plist_dict_new_iter(node, reinterpret_cast<plist_dict_iter*>(&iterator));
            }
            // The frame takes ownership of the iterator, which is freed when the frame is popped
            // or when the function returns early.
            stack.push_back(Frame{node, &into, std::unique_ptr<void, FreeDeleter>(iterator)});
            return true;
        }
        default: failure = "unsupported element"; return false;
        }
    };

    Value top;
    // A scalar root is complete after this call and leaves the stack empty, so the loop does not
    // run.
    bool ok = take(root, top);
    while (ok && !stack.empty()) {
        // take() may push a frame and move the others, so this reference must not be used after
        // it; each path below goes straight to the next turn.
        Frame& frame = stack.back();
        plist_t child = nullptr;
        if (Value::Array* elements = frame.value->array()) {
            plist_array_next_item(frame.node, frame.iterator.get(), &child);
            // A null child means that the array has no more items. The frame goes, and the next
            // turn continues with its parent.
            if (!child) {
                stack.pop_back();
                continue;
            }
            // Reserved to the full size, so earlier elements never move.
            ok = take(child, elements->emplace_back());
            continue;
        }
        char* rawKey = nullptr;
        plist_dict_next_item(frame.node, frame.iterator.get(), &rawKey, &child);
        // Owned at once, so the key is freed on every path out of this turn.
        std::unique_ptr<char, FreeDeleter> key(rawKey);
        if (!child) {
            stack.pop_back();
            continue;
        }
        ++seen.keys;
        std::string name(key ? key.get() : "");
        if (!isValidUTF8(name)) {
            failure = "dictionary key is not valid UTF-8";
            ok = false;
            break;
        }
        // try_emplace leaves an existing entry alone and says so, which exposes a repeated key
        // that is still in the tree.
        auto [entry, inserted] = frame.value->dictionary()->try_emplace(std::move(name));
        if (!inserted) {
            failure = "duplicate key " + Value(entry->first).description();
            ok = false;
            break;
        }
        ok = take(child, entry->second);
    }
    // Two equal keys with scalar values in one dictionary are counted as 2 keys and 3 values in
    // the text, but as 1 key and 2 values in a tree that kept only the last.
    if (ok && (seen.keys != expected.keys || seen.values != expected.values)) {
        // The check above saw every key and value; libplist keeps only the last of equal keys.
        failure = seen.keys < expected.keys ? "a dictionary holds a duplicate key" : "the document does not parse as it reads";
        ok = false;
    }
    if (!ok) {
        setError(error, PropertyList::makeError(code, failure));
        return std::nullopt;
    }
    return top;
}

} // namespace

std::optional<Value> PropertyList::readXML(std::span<const std::uint8_t> bytes, ErrorPtr* error)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // libplist refuses a byte-order mark
    // libplist takes the length as 32 bits; without this test the cast below would cut a longer
    // one and parse only part of the text.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, makeError(kErrorMalformed, "XML property list of " + std::to_string(text.size()) + " bytes is too large"));
        return std::nullopt;
    }
    XMLCounts counts;
    // This has to come before libplist sees the text, as the depth limit protects its recursion.
    // The check has already set the error.
    if (!XMLStructureCheck(text).run(counts, error)) return std::nullopt;
    plist_t rawRoot = nullptr;
    plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &rawRoot);
    // Owns the tree until convert() has returned. The test below relies on the root staying null
    // when parsing fails, rather than on a status code.
    std::unique_ptr<void, PlistDeleter> root(rawRoot);
    if (!root) {
        setError(error, makeError(kErrorMalformed, "the XML property list does not parse"));
        return std::nullopt;
    }
    return convert(root.get(), counts, error);
}
