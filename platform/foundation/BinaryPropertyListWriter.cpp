/*
 * Turns a Value tree into the bytes of a binary property list in two stages. The first flattens
 * the tree into a list of entries, with equal strings, integers and booleans stored once, and
 * collects the object references of each container in one shared list. The second, encode, writes
 * the entries in order, then the offset table and the trailer, and relies on the first stage
 * having refused whatever cannot be written. Entries point into the caller's tree instead of
 * copying it, so the tree must stay unchanged until write returns.
 */
#include "platform/foundation/BinaryPropertyListWriter.h"

#include <bit>
#include <limits>

#include "platform/foundation/Object.h"

namespace {

constexpr std::uint64_t kNoParent = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNoIndex = std::numeric_limits<std::uint64_t>::max();

// Gives the smallest width of 1, 2, 4 or 8 bytes that holds the value. Only powers of two will do,
// because appendInteger stores the width as its logarithm.
unsigned bytesFor(std::uint64_t value)
{
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned size)
{
    // The shift drops before each use, so it runs from the top byte down to 0: 300 in two bytes
    // comes out as 01 2C.
    for (unsigned shift = size * 8; shift > 0;) {
        shift -= 8;
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The integer marker carries log2 of the byte count.
void appendInteger(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned size)
{
    out.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(size)));
    appendBigEndian(out, value, size);
}

// Counts up to 14 fit in the marker itself, and 0xF announces a separate integer. Five ASCII
// characters start with 55, while 300 bytes of data start with 4F 11 01 2C.
void appendHeader(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint64_t count)
{
    if (count < 0x0F) {
        out.push_back(static_cast<std::uint8_t>(type << 4 | count));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
    appendInteger(out, count, bytesFor(count));
}

bool isASCII(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The text is valid UTF-8 (checked when it was added).
void appendUTF16(std::vector<std::uint8_t>& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::uint64_t units = 0;
    for (const auto* q = p; q < end; ++q) {
        // The header needs the unit count before any unit is written. Each byte that is not a
        // continuation byte starts a character and counts as one unit.
        if ((*q & 0xC0) != 0x80) ++units;
        if ((*q & 0xF8) == 0xF0) ++units;  // a four-byte sequence becomes a surrogate pair
    }
    appendHeader(out, 0x6, units);
    const auto unit = [&out](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u));
    };
    while (p < end) {
        char32_t c = *p;
        if (c < 0x80) {
            ++p;
        } else if ((c & 0xE0) == 0xC0) {
            c = ((c & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if ((c & 0xF0) == 0xE0) {
            c = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            // The sequence F0 9F 98 80 gives 0x1F000 + 0x600 = 0x1F600. The following bytes are
            // read without a bounds check, which is sound only for validated text.
            c = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            p += 4;
        }
        if (c >= 0x10000) {
            // The remaining 20 bits are split into two halves of ten. For 0x1F600 the rest is
            // 0xF600, giving D800 + 3D = D83D and DC00 + 200 = DE00.
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> BinaryPropertyListWriter::write(const Value& top, ErrorPtr* error)
{
    // The top value is added first and so becomes object 0, which is the index encode puts in the
    // trailer.
    bool added = add(top, kNoParent, nullptr, kNoIndex, 0).has_value();
    // Containers wait in a list instead of being entered by recursion, so the nesting of the tree
    // does not use up the call stack. Handling one container at a time also keeps its references
    // next to each other in mReferences.
    while (added && !mPendingContainers.empty()) {
        const std::uint64_t container = mPendingContainers.back();
        mPendingContainers.pop_back();
        added = addChildren(container);
    }
    if (!added) {
        setError(error, std::move(mError));
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    encode(out);
    return out;
}

void BinaryPropertyListWriter::fail(PropertyList::ErrorCode code, std::string why)
{
    if (!mError) mError = PropertyList::makeError(code, std::move(why));
}

// Describes where a value sits, for error messages. It climbs from the value through the parent
// entries, so the components are gathered from the innermost outwards and joined in reverse, as in
// servers[2].name.
std::string BinaryPropertyListWriter::keyPath(std::uint64_t parent, const std::string* key, std::uint64_t index) const
{
    std::vector<std::string> components;
    for (;;) {
        if (key) components.push_back("." + *key);
        else if (index != kNoIndex) components.push_back("[" + std::to_string(index) + "]");
        if (parent == kNoParent) break;
        const Entry& entry = mEntries[parent];
        key = entry.key;
        index = entry.index;
        parent = entry.parent;
    }
    if (components.empty()) return "the top level";
    // A path hundreds of levels deep says no more than its two ends.
    constexpr std::size_t kShownAtEachEnd = 8;
    std::string path;
    for (std::size_t i = components.size(); i-- > 0;) {
        const std::size_t fromTop = components.size() - 1 - i;
        // Up to 17 components are shown in full. With 20, the first eight are followed by "..." in
        // place of components 11 down to 8, and setting i to 8 makes the loop go on with the last
        // eight.
        if (fromTop == kShownAtEachEnd && i > kShownAtEachEnd) {
            path += "...";
            i = kShownAtEachEnd;
            continue;
        }
        path += components[i];
    }
    if (path.front() == '.') path.erase(0, 1);
    return "key path " + Value(path).description();
}

// Returns the object for a text, adding it on first sight. Keys and string values share the table,
// so a key and a value with the same text become one object. Value is null when a key is added,
// which is why encode recognizes strings by their text pointer.
std::optional<std::uint64_t> BinaryPropertyListWriter::addString(const std::string& text, const Value* value,
                                                                 std::uint64_t parent, const std::string* key,
                                                                 std::uint64_t index, bool isKey)
{
    // A text found here passed the UTF-8 check when it was first added.
    if (auto found = mStrings.find(text); found != mStrings.end()) return found->second;
    const bool ascii = isASCII(text);
    if (!ascii && !isValidUTF8(text)) {
        fail(PropertyList::kErrorNotSerializable,
             std::string(isKey ? "dictionary key" : "string") + " at " + keyPath(parent, key, index) + " is not valid UTF-8");
        return std::nullopt;
    }
    const std::uint64_t object = mEntries.size();
    Entry& entry = mEntries.emplace_back();
    entry.value = value;
    entry.text = &text;
    entry.ascii = ascii;
    mStrings.emplace(text, object);
    // This is an upper bound used to reserve the output. No UTF-8 sequence grows to more than
    // twice its size in UTF-16; the worst case is an ASCII character, which goes from one byte to
    // two.
    mPayloadBytes += ascii ? text.size() : 2 * text.size();
    return object;
}

// Adds one value and returns its object number, or records an error and returns nothing. A
// container is only queued here; addChildren collects its references later.
std::optional<std::uint64_t> BinaryPropertyListWriter::add(const Value& value, std::uint64_t parent, const std::string* key,
                                                           std::uint64_t index, unsigned depth)
{
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Object: {
        std::string what = value.isNull() ? "null" : "an object (" + std::string(value.object()->className()) + ")";
        fail(PropertyList::kErrorNotSerializable,
             "the value at " + keyPath(parent, key, index) + " is " + what + ", which a property list cannot hold");
        return std::nullopt;
    }
    case Value::Kind::String: return addString(*value.string(), &value, parent, key, index, false);
    case Value::Kind::Boolean: {
        // There is at most one entry for true and one for false, created when first needed.
        std::optional<std::uint64_t>& known = mBooleans[*value.boolean() ? 1 : 0];
        if (!known) {
            known = mEntries.size();
            mEntries.emplace_back().value = &value;
        }
        return known;
    }
    case Value::Kind::Integer: {
        // The current entry count is the number a new integer would get. If the integer is already
        // known, try_emplace leaves its earlier number in place.
        auto [found, inserted] = mIntegers.try_emplace(*value.integer(), mEntries.size());
        if (inserted) mEntries.emplace_back().value = &value;
        return found->second;
    }
    case Value::Kind::Data: mPayloadBytes += value.data()->size(); break;
    case Value::Kind::Real:
    case Value::Kind::Date: break;
    case Value::Kind::Array:
    case Value::Kind::Dictionary:
        // The top value has depth 0, so a container at depth kMaximumDepth would be one level more
        // than the reader accepts.
        if (depth >= PropertyList::kMaximumDepth) {
            fail(PropertyList::kErrorTooDeep, "containers nested deeper than " + std::to_string(PropertyList::kMaximumDepth) +
                                                  " levels at " + keyPath(parent, key, index));
            return std::nullopt;
        }
        // The queued number is that of the entry appended below, so no entry may be added in
        // between.
        mPendingContainers.push_back(mEntries.size());
        break;
    }
    const std::uint64_t object = mEntries.size();
    Entry& entry = mEntries.emplace_back();
    entry.value = &value;
    // The parent, key and index let keyPath climb back up later. Shared scalars do not record
    // them, as they may have several parents and never act as a parent themselves.
    entry.parent = parent;
    entry.key = key;
    entry.index = index;
    entry.depth = depth + 1;
    return object;
}

bool BinaryPropertyListWriter::addChildren(std::uint64_t container)
{
    // Entries grow below, so the container is looked up by index each time.
    const Value& value = *mEntries[container].value;
    const unsigned depth = mEntries[container].depth;
    mEntries[container].firstReference = mReferences.size();
    if (const Value::Array* elements = value.array()) {
        for (std::uint64_t i = 0; i < elements->size(); ++i) {
            auto object = add((*elements)[i], container, nullptr, i, depth);
            if (!object) return false;
            mReferences.push_back(*object);
        }
        return true;
    }
    const Value::Dictionary& entries = *value.dictionary();
    // All keys go before all values, the layout the reader expects. Both loops walk the unchanged
    // dictionary in the same order, so the n-th key belongs to the n-th value. For {"a": 1, "b":
    // 1} at the top, the references are 1, 2, 3, 3, since both values share one integer object.
    for (const auto& [key, element] : entries) {
        auto object = addString(key, nullptr, container, &key, kNoIndex, true);
        if (!object) return false;
        mReferences.push_back(*object);
    }
    for (const auto& [key, element] : entries) {
        auto object = add(element, container, &key, kNoIndex, depth);
        if (!object) return false;
        mReferences.push_back(*object);
    }
    return true;
}

void BinaryPropertyListWriter::encode(std::vector<std::uint8_t>& out) const
{
    const std::uint64_t count = mEntries.size();
    // The largest reference is count - 1, so 256 objects still need only one byte each. The top
    // value guarantees a count of at least 1.
    const unsigned referenceSize = bytesFor(count - 1);
    // Ten bytes per object cover the longest header: a marker, a count marker and an eight-byte
    // count. With the widest offsets and the trailer added, the estimate is an upper limit.
    out.reserve(8 + mPayloadBytes + 10 * count + referenceSize * mReferences.size() + 8 * count + 32);
    out.insert(out.end(), {'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    std::vector<std::uint64_t> offsets(count);
    const auto appendReferences = [&](std::uint64_t first, std::uint64_t n) {
        for (std::uint64_t i = first; i < first + n; ++i) appendBigEndian(out, mReferences[i], referenceSize);
    };
    for (std::uint64_t object = 0; object < count; ++object) {
        offsets[object] = out.size();
        const Entry& entry = mEntries[object];
        // This has to be tested before the value is used, because an entry made for a key has no
        // value.
        if (entry.text) {
            if (entry.ascii) {
                appendHeader(out, 0x5, entry.text->size());
                out.insert(out.end(), entry.text->begin(), entry.text->end());
            } else {
                appendUTF16(out, *entry.text);
            }
            continue;
        }
        const Value& value = *entry.value;
        switch (value.kind()) {
        case Value::Kind::Boolean: out.push_back(*value.boolean() ? 0x09 : 0x08); break;
        case Value::Kind::Integer: {
            const std::int64_t integer = *value.integer();
            // Only eight bytes are read back as signed.
            appendInteger(out, static_cast<std::uint64_t>(integer), integer < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(integer)));
            break;
        }
        case Value::Kind::Real:
            // The low four bits hold log2 of the size, here 3 for eight bytes. The date marker
            // below is built the same way.
            out.push_back(0x23);
            appendBigEndian(out, std::bit_cast<std::uint64_t>(*value.real()), 8);
            break;
        case Value::Kind::Date:
            out.push_back(0x33);
            appendBigEndian(out, std::bit_cast<std::uint64_t>(value.dateValue()->secondsSinceReferenceDate), 8);
            break;
        case Value::Kind::Data:
            appendHeader(out, 0x4, value.data()->size());
            out.insert(out.end(), value.data()->begin(), value.data()->end());
            break;
        case Value::Kind::Array:
            appendHeader(out, 0xA, value.array()->size());
            appendReferences(entry.firstReference, value.array()->size());
            break;
        case Value::Kind::Dictionary:
            appendHeader(out, 0xD, value.dictionary()->size());
            // A dictionary has two references per entry, keys and then values, stored in one run
            // from firstReference.
            appendReferences(entry.firstReference, 2 * value.dictionary()->size());
            break;
        case Value::Kind::Null:
        case Value::Kind::String:
        case Value::Kind::Object: break;  // refused or handled above
        }
    }
    const std::uint64_t offsetTable = out.size();
    // Offsets grow with the object number, so the last one decides the width for the whole table.
    const unsigned offsetSize = bytesFor(offsets.back());
    for (std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
    // The trailer is 32 bytes: six zeros, two one-byte sizes and three eight-byte numbers. For an
    // empty array at the top, A0 lands at offset 8, the table at 9 holds the single byte 08, and
    // the file is 8 + 1 + 1 + 32 = 42 bytes long.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(referenceSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, 0, 8);  // the top object is always the first
    appendBigEndian(out, offsetTable, 8);
}
