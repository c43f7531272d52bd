/*
 * Decodes the bytes of a binary property list into a Value tree, using an explicit stack of frames
 * instead of recursion. Control starts in read, which needs readTrailer to succeed first, because
 * the table position, the field sizes and the two budgets come from there. An object then goes
 * through decode, which turns a scalar into a finished value and a container into an empty value
 * plus a frame, and read fills the frames one entry per turn. Checks that fail record their
 * message through fail, and read turns the first one into the caller's error.
 */
#include "platform/foundation/BinaryPropertyListReader.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kTrailerSize = 32;

// Every decoded value but the top one stands for an object reference, and a reference takes at
// least one byte, so a file whose containers are not shared decodes to at most as many values as
// it has bytes. Twice that, plus some slack, leaves room for honest sharing; past it, a few
// containers referencing each other many times over would expand exponentially.
constexpr std::uint64_t kNodesPerByte = 2;
// For a 1,000-byte file the limit is 2 * 1,000 + 65,536 = 67,536 values, so for small files the
// slack decides almost alone.
constexpr std::uint64_t kNodeSlack = 1 << 16;
// The same for the bytes of strings and data: a uniqued string may be referenced many times, but
// not so often that a small file fills memory.
constexpr std::uint64_t kPayloadBytesPerByte = 16;
// The slack is 67,108,864 bytes, so a 1,000-byte file may yield 16,000 more than that, 67,124,864
// bytes in total.
constexpr std::uint64_t kPayloadSlack = 64 << 20;

// Folds the bytes in, most significant first: 01 2C gives (1 << 8) | 0x2C = 300. The size must be
// at most 8, or the first bytes would be shifted out of the result, and the caller must have
// checked that the bytes lie inside the file.
std::uint64_t readBigEndian(const std::uint8_t* p, unsigned size)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

std::string hex(std::uint8_t byte)
{
    // A byte prints as four characters plus the terminator, so the buffer has room to spare.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

std::string objectName(std::uint64_t object)
{
    return "object " + std::to_string(object);
}

// What a marker byte announces, for messages about a key that is not a string.
std::string_view markerKindName(std::uint8_t marker)
{
    // The string markers 0x5 and 0x6 have no case because decodeKey accepts them before it asks
    // for a name.
    switch (marker >> 4) {
    case 0x0: return marker == 0x08 || marker == 0x09 ? "boolean" : "null or fill marker";
    case 0x1: return "integer";
    case 0x2: return "real";
    case 0x3: return "date";
    case 0x4: return "data";
    case 0x8: return "uid";
    case 0xA: return "array";
    case 0xC: return "set";
    case 0xD: return "dictionary";
    default: return "unknown object";
    }
}

} // namespace

// Walks the objects depth first from the top one. Nothing decoded is cached, so an object
// referenced twice is decoded twice into separate values; spend is what bounds that repetition.
std::optional<Value> BinaryPropertyListReader::read(ErrorPtr* error)
{
    Value top;
    if (readTrailer()) {
        // Both vectors are bounded by the object count, which the trailer check bounds by the size.
        std::vector<Frame> stack;
        std::vector<bool> enclosing(mObjectCount);
        Frame frame;
        // The frame is filled in only when the result is Container. A scalar top object leaves the
        // stack empty, and the loop below is skipped.
        Decoded decoded = decode(mTopObject, top, frame);
        if (decoded == Decoded::Container) {
            stack.push_back(frame);
            enclosing[mTopObject] = true;
        }
        while (decoded != Decoded::Failed && !stack.empty()) {
            Frame& container = stack.back();
            if (container.next == container.count) {
                // The flag covers only containers still open on the stack. Clearing it here lets a
                // finished container be referenced again: with object 0 = [1, 1] and object 1 =
                // [], object 1 is entered and left twice without counting as a cycle.
                enclosing[container.object] = false;
                stack.pop_back();
                continue;
            }
            // The index advances before the child is decoded, so the loop resumes at the following
            // entry once a nested container has been popped.
            const std::uint64_t index = container.next++;
            std::uint64_t child = 0;
            Value* slot = nullptr;
            if (container.isDictionary) {
                // A dictionary stores its key references first and its value references after
                // them. With count 3, entry 1 has its key at slot 1 and its value at slot 3 + 1 =
                // 4.
                std::string key;
                if (!decodeKey(container, index, key) || !readReference(container, container.count + index, child)) break;
                Value::Dictionary& entries = *container.value->dictionary();
                const std::size_t sizeBefore = entries.size();
                // Keys usually arrive sorted, so the hint makes building the map linear.
                auto entry = entries.try_emplace(entries.end(), std::move(key));
                // An unchanged size means that try_emplace found the key already there and
                // returned the existing entry. Going on would overwrite the earlier value with the
                // later one.
                if (entries.size() == sizeBefore) {
                    Value quoted(entry->first);
                    fail(objectName(container.object) + ": duplicate key " + quoted.description());
                    break;
                }
                slot = &entry->second;
            } else {
                if (!readReference(container, index, child)) break;
                // Reserved to the full count, so earlier slots never move.
                slot = &container.value->array()->emplace_back();
            }
            // This has to come before decode, because a container that reaches itself would
            // otherwise be opened again and again until the depth limit or the budget stopped it.
            // The child is a valid index here, since readReference has checked it against the
            // object count.
            if (enclosing[child]) {
                fail(objectName(container.object) + ": reference to " + objectName(child) +
                     " makes a cycle (the container would contain itself)");
                break;
            }
            decoded = decode(child, *slot, frame);
            if (decoded == Decoded::Container) {
                // The stack does not include the new container yet, so exactly kMaximumDepth
                // nested containers are accepted and one more is refused. The writer applies the
                // same limit.
                if (stack.size() >= PropertyList::kMaximumDepth) {
                    fail(objectName(child) + ": containers nested deeper than " + std::to_string(PropertyList::kMaximumDepth) +
                             " levels",
                         PropertyList::kErrorTooDeep);
                    break;
                }
                // Growing the vector can move the frames and leave the container reference
                // dangling, so it must not be used after this push.
                stack.push_back(frame);
                enclosing[child] = true;
            }
        }
    }
    // Every way of failing above goes through fail, whether it ended the loop by a break or by
    // Decoded::Failed, so the message alone tells whether the partly built tree must be dropped.
    if (!mFailure.empty()) {
        setError(error, PropertyList::makeError(mFailureCode, std::move(mFailure)));
        return std::nullopt;
    }
    return top;
}

// Keeps the first message and its code, since that one is closest to the cause. Returning false
// lets the checks report and leave in one statement.
bool BinaryPropertyListReader::fail(std::string why, PropertyList::ErrorCode code)
{
    if (mFailure.empty()) {
        mFailure = std::move(why);
        mFailureCode = code;
    }
    return false;
}

bool BinaryPropertyListReader::readTrailer()
{
    const std::uint64_t size = mBytes.size();
    // This must come first: without it the header comparison could read past the end, and the
    // subtraction that locates the trailer would wrap around.
    if (size < kHeaderSize + kTrailerSize)
        return fail("file of " + std::to_string(size) + " bytes is too short for a binary property list");
    if (std::memcmp(mBytes.data(), "bplist00", kHeaderSize) != 0) return fail("missing the \"bplist00\" header");
    const std::uint8_t* trailer = mBytes.data() + size - kTrailerSize;
    // The first six bytes of the trailer are not looked at. The two sizes are one byte each, and
    // the three numbers after them take eight bytes each.
    mOffsetSize = trailer[6];
    mReferenceSize = trailer[7];
    mObjectCount = readBigEndian(trailer + 8, 8);
    mTopObject = readBigEndian(trailer + 16, 8);
    mOffsetTableOffset = readBigEndian(trailer + 24, 8);
    // The upper limit is what readBigEndian can hold, and the lower one keeps zero from being used
    // as a divisor in the table check below and in checkLength.
    if (mOffsetSize < 1 || mOffsetSize > 8)
        return fail("trailer: offset size " + std::to_string(mOffsetSize) + " is not 1 to 8 bytes");
    if (mReferenceSize < 1 || mReferenceSize > 8)
        return fail("trailer: object reference size " + std::to_string(mReferenceSize) + " is not 1 to 8 bytes");
    if (mObjectCount == 0) return fail("trailer: no objects");
    if (mTopObject >= mObjectCount)
        return fail("trailer: top object " + std::to_string(mTopObject) + " out of range (" + std::to_string(mObjectCount) +
                    " objects)");
    const std::uint64_t trailerStart = size - kTrailerSize;
    // Dividing the room by the entry size avoids the overflow that multiplying a huge object count
    // could cause. Once this holds, objectOffset can compute the place of any valid object's entry
    // without leaving the table. The table must also start after the header, so there is at least
    // one byte of object data.
    if (mOffsetTableOffset <= kHeaderSize || mOffsetTableOffset >= trailerStart ||
        mObjectCount > (trailerStart - mOffsetTableOffset) / mOffsetSize)
        return fail("trailer: offset table of " + std::to_string(mObjectCount) + " entries at offset " +
                    std::to_string(mOffsetTableOffset) + " does not fit between the header and the trailer (at " +
                    std::to_string(trailerStart) + ")");
    // The budgets are per file and are used up by spend across the whole walk, not per container.
    mNodesLeft = kNodesPerByte * size + kNodeSlack;
    mPayloadBytesLeft = kPayloadBytesPerByte * size + kPayloadSlack;
    return true;
}

// Looks an object up in the offset table. The object must be below mObjectCount, which readTrailer
// ensures for the top object and readReference for the others. On success the marker byte at the
// offset can be read, and the position after it is at most mOffsetTableOffset, as checkLength
// requires.
bool BinaryPropertyListReader::objectOffset(std::uint64_t object, std::uint64_t& offset)
{
    offset = readBigEndian(mBytes.data() + mOffsetTableOffset + object * mOffsetSize, mOffsetSize);
    if (offset < kHeaderSize || offset >= mOffsetTableOffset)
        return fail(objectName(object) + ": offset " + std::to_string(offset) + " outside the object data (" +
                    std::to_string(kHeaderSize) + " to " + std::to_string(mOffsetTableOffset) + ")");
    return true;
}

// Reads one entry of a container's reference list. The slot is not checked here: it must be below
// count for an array or 2 * count for a dictionary, the range decode verified before it made the
// frame. A returned reference can index both the offset table and the enclosing flags.
bool BinaryPropertyListReader::readReference(const Frame& frame, std::uint64_t slot, std::uint64_t& reference)
{
    reference = readBigEndian(mBytes.data() + frame.references + slot * mReferenceSize, mReferenceSize);
    if (reference >= mObjectCount)
        return fail(objectName(frame.object) + ": reference " + std::to_string(reference) + " out of range (" +
                    std::to_string(mObjectCount) + " objects)");
    return true;
}

// Checks that count units fit between position and the end of the object data. The position must
// not exceed mOffsetTableOffset, or the subtraction wraps. Dividing keeps a count near 2^64 from
// overflowing, and rounding down is right: 7 bytes left hold 3 units of 2.
bool BinaryPropertyListReader::checkLength(std::uint64_t object, std::string_view what, std::uint64_t position,
                                           std::uint64_t count, std::string_view units, std::uint64_t unitSize)
{
    if (count > (mOffsetTableOffset - position) / unitSize)
        return fail(objectName(object) + ": " + std::string(what) + " of " + std::to_string(count) + " " + std::string(units) +
                    " runs past the end of the object data (at " + std::to_string(mOffsetTableOffset) + ")");
    return true;
}

// Takes the count from the marker's low four bits, or, when these are 0xF, from an integer object
// that follows. The position is then moved past that integer: for AF 11 01 2C it goes from the 11
// to the byte after 2C, and the count is 300. The count says nothing about the room available, so
// callers pass it to checkLength next.
bool BinaryPropertyListReader::readCount(std::uint64_t object, std::uint8_t marker, std::uint64_t& position,
                                         std::uint64_t& count)
{
    count = marker & 0x0F;
    if (count != 0x0F) return true;
    if (position >= mOffsetTableOffset) return fail(objectName(object) + ": count runs past the end of the object data");
    const std::uint8_t countMarker = mBytes[position];
    if ((countMarker >> 4) != 0x1 || (countMarker & 0x0F) > 3)
        return fail(objectName(object) + ": count marker " + hex(countMarker) + " is not an integer of 1 to 8 bytes");
    const unsigned size = 1u << (countMarker & 0x0F);
    ++position;
    if (!checkLength(object, "count", position, size, "bytes", 1)) return false;
    count = readBigEndian(mBytes.data() + position, size);
    position += size;
    // Eight-byte integers are signed in this format, while the shorter ones are unsigned and
    // cannot be negative.
    if (size == 8 && (count >> 63) != 0) return fail(objectName(object) + ": negative count");
    return true;
}

// Charges one value, plus its payload, against the budgets. Dictionary keys are charged like
// values, and containers count as one value with no payload. Nothing is deducted on failure.
bool BinaryPropertyListReader::spend(std::uint64_t object, std::uint64_t payloadBytes)
{
    if (mNodesLeft == 0 || payloadBytes > mPayloadBytesLeft)
        return fail(objectName(object) + ": shared references expand the file past " +
                    std::to_string(kNodesPerByte * mBytes.size() + kNodeSlack) + " values or " +
                    std::to_string(kPayloadBytesPerByte * mBytes.size() + kPayloadSlack) + " bytes of strings and data");
    --mNodesLeft;
    mPayloadBytesLeft -= payloadBytes;
    return true;
}

// Decodes one object into the given slot. Scalar means the slot is complete; Container means it
// holds an empty array or dictionary and the frame tells read where its references are; Failed
// means that a message has been recorded.
BinaryPropertyListReader::Decoded BinaryPropertyListReader::decode(std::uint64_t object, Value& into, Frame& container)
{
    std::uint64_t offset = 0;
    if (!objectOffset(object, offset)) return Decoded::Failed;
    const std::uint8_t marker = mBytes[offset];
    const unsigned info = marker & 0x0F;
    std::uint64_t position = offset + 1;
    std::uint64_t count = 0;
    const auto scalar = [&](Value value, std::uint64_t payloadBytes) {
        if (!spend(object, payloadBytes)) return Decoded::Failed;
        into = std::move(value);
        return Decoded::Scalar;
    };
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x08 || marker == 0x09) return scalar(Value(marker == 0x09), 0);
        if (marker == 0x00) fail(objectName(object) + ": null marker 0x00 (property-list files hold no null)");
        else fail(objectName(object) + ": unknown marker " + hex(marker));
        return Decoded::Failed;
    case 0x1: {
        if (info > 4) {
            fail(objectName(object) + ": integer of " + std::to_string(1u << info) + " bytes (marker " +
                 hex(marker) + ") is not 1, 2, 4, 8 or 16 bytes");
            return Decoded::Failed;
        }
        const unsigned size = 1u << info;
        if (!checkLength(object, "integer", position, size, "bytes", 1)) return Decoded::Failed;
        const std::uint8_t* p = mBytes.data() + position;
        if (size == 16) {
            // Sixteen bytes hold 128-bit two's complement; only values that fit 64 bits are kept.
            const std::uint64_t high = readBigEndian(p, 8);
            const std::uint64_t low = readBigEndian(p + 8, 8);
            const bool negative = (low >> 63) != 0;
            // The high half must be pure sign extension of the low half. The value 2^63 has a zero
            // high half but the top bit of its low half set, so it is refused instead of coming
            // out negative.
            if (high != (negative ? ~std::uint64_t(0) : 0)) {
                fail(objectName(object) + ": 128-bit integer does not fit 64 bits");
                return Decoded::Failed;
            }
            return scalar(Value(static_cast<std::int64_t>(low)), 0);
        }
        // One, two and four bytes are unsigned; eight bytes are signed.
        return scalar(Value(static_cast<std::int64_t>(readBigEndian(p, size))), 0);
    }
    case 0x2: {
        if (info != 2 && info != 3) {
            fail(objectName(object) + ": real of marker " + hex(marker) + " is not 4 or 8 bytes");
            return Decoded::Failed;
        }
        const unsigned size = 1u << info;
        if (!checkLength(object, "real", position, size, "bytes", 1)) return Decoded::Failed;
        const std::uint64_t bits = readBigEndian(mBytes.data() + position, size);
        // A four-byte real is reinterpreted as a float and then widened, so 3F C0 00 00 gives 1.5.
        const double real = size == 4 ? double(std::bit_cast<float>(static_cast<std::uint32_t>(bits))) : std::bit_cast<double>(bits);
        return scalar(Value(real), 0);
    }
    case 0x3:
        if (marker != 0x33) {
            fail(objectName(object) + ": date of marker " + hex(marker) + " is not an 8-byte real");
            return Decoded::Failed;
        }
        if (!checkLength(object, "date", position, 8, "bytes", 1)) return Decoded::Failed;
        return scalar(Value::date(std::bit_cast<double>(readBigEndian(mBytes.data() + position, 8))), 0);
    case 0x4: {
        if (!readCount(object, marker, position, count) || !checkLength(object, "data", position, count, "bytes", 1))
            return Decoded::Failed;
        // The charge comes before the copy, so an exhausted budget stops the allocation.
        if (!spend(object, count)) return Decoded::Failed;
        const std::uint8_t* p = mBytes.data() + position;
        into = Value(Value::Data(p, p + count));
        return Decoded::Scalar;
    }
    case 0x5:
    case 0x6: {
        std::string text;
        // The charge is for the decoded UTF-8 size, which is known only after decoding. The
        // temporary text stays small relative to the file, since a two-byte UTF-16 unit yields at
        // most three bytes.
        if (!decodeString(object, marker, offset + 1, text) || !spend(object, text.size())) return Decoded::Failed;
        into = Value(std::move(text));
        return Decoded::Scalar;
    }
    case 0x8: fail(objectName(object) + ": uid objects are not supported"); return Decoded::Failed;
    case 0xC: fail(objectName(object) + ": sets are not supported"); return Decoded::Failed;
    case 0xA:
    case 0xD: {
        const bool isDictionary = (marker >> 4) == 0xD;
        if (!readCount(object, marker, position, count)) return Decoded::Failed;
        // A dictionary entry takes two references, one for the key and one for the value. This
        // check also bounds the count before it reaches reserve.
        if (!checkLength(object, isDictionary ? "dictionary" : "array", position, count,
                         isDictionary ? "entries" : "references", isDictionary ? 2 * mReferenceSize : mReferenceSize))
            return Decoded::Failed;
        if (!spend(object, 0)) return Decoded::Failed;
        if (isDictionary) {
            into = Value(Value::Dictionary());
        } else {
            Value::Array elements;
            elements.reserve(count);
            // The vector is moved because a copy need not keep the reserved capacity, on which the
            // stable slots in read depend.
            into = Value(std::move(elements));
        }
        // The position is now past any separate count, at the first reference. The frame keeps a
        // pointer to the slot, so the slot must stay in place until the container is popped.
        container = Frame{object, count, 0, position, &into, isDictionary};
        return Decoded::Container;
    }
    default: fail(objectName(object) + ": unknown marker " + hex(marker)); return Decoded::Failed;
    }
}

// Decodes the key of one dictionary entry. A key of the wrong kind is reported against the
// dictionary, while a damaged string is reported against the string object itself.
bool BinaryPropertyListReader::decodeKey(const Frame& frame, std::uint64_t index, std::string& into)
{
    std::uint64_t key = 0;
    std::uint64_t offset = 0;
    if (!readReference(frame, index, key) || !objectOffset(key, offset)) return false;
    const std::uint8_t marker = mBytes[offset];
    if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6)
        return fail(objectName(frame.object) + ": key " + std::to_string(index) + " is " + objectName(key) + " (" +
                    std::string(markerKindName(marker)) + "), not a string");
    return decodeString(key, marker, offset + 1, into) && spend(key, into.size());
}

// Produces UTF-8 from either string form. The position is a private copy that readCount advances
// from just after the marker to the first character.
bool BinaryPropertyListReader::decodeString(std::uint64_t object, std::uint8_t marker, std::uint64_t position, std::string& into)
{
    std::uint64_t count = 0;
    if (!readCount(object, marker, position, count)) return false;
    const std::uint8_t* p = mBytes.data() + position;
    if ((marker >> 4) == 0x5) {
        if (!checkLength(object, "ASCII string", position, count, "bytes", 1)) return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (p[i] >= 0x80)
                return fail(objectName(object) + ": ASCII string has byte " + hex(p[i]) + " at index " + std::to_string(i));
        into.assign(reinterpret_cast<const char*>(p), count);
        return true;
    }
    if (!checkLength(object, "UTF-16 string", position, count, "units", 2)) return false;
    // Two passes: the first checks the surrogate pairs and sizes the result, the second encodes.
    std::size_t length = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned unit = (p[2 * i] << 8) | p[2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // When a high surrogate is the last unit, zero stands in for the next one. It lies
            // outside the low surrogate range, so the string is refused without reading past its
            // end.
            const unsigned next = i + 1 < count ? (p[2 * i + 2] << 8) | p[2 * i + 3] : 0;
            if (next < 0xDC00 || next > 0xDFFF)
                return fail(objectName(object) + ": UTF-16 string has a lone high surrogate at index " + std::to_string(i));
            length += 4;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return fail(objectName(object) + ": UTF-16 string has a lone low surrogate at index " + std::to_string(i));
        } else {
            length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    // The length must equal what the second pass writes, because that pass stores through a bare
    // pointer without a bounds check.
    into.resize(length);
    char* out = into.data();
    for (std::uint64_t i = 0; i < count; ++i) {
        char32_t c = (p[2 * i] << 8) | p[2 * i + 1];
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t low = (p[2 * i + 2] << 8) | p[2 * i + 3];
            // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written
            // below as F0 9F 98 80. The first pass has already made sure that the low surrogate is
            // there.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}
