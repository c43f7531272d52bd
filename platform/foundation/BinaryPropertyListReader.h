#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

// Decodes one "bplist00" file without recursion (see PropertyList::readBinary). Trusts nothing in
// the file: every offset, count and reference is checked before it is used, and the number of
// values it may expand to is bounded by the file's size.
class BinaryPropertyListReader {
public:
    explicit BinaryPropertyListReader(std::span<const std::uint8_t> bytes) : mBytes(bytes) {}

    std::optional<Value> read(ErrorPtr* error);

private:
    // A container being filled: its entries are read one at a time, so the stack of frames is
    // the path from the top object to the one being decoded.
    struct Frame {
        std::uint64_t object = 0;
        std::uint64_t count = 0;
        std::uint64_t next = 0;
        std::uint64_t references = 0;  // position of the first object reference
        Value* value = nullptr;
        bool isDictionary = false;
    };
    enum class Decoded { Failed, Scalar, Container };

    bool readTrailer();
    bool objectOffset(std::uint64_t object, std::uint64_t& offset);
    bool readReference(const Frame& frame, std::uint64_t slot, std::uint64_t& reference);
    bool readCount(std::uint64_t object, std::uint8_t marker, std::uint64_t& position, std::uint64_t& count);
    bool checkLength(std::uint64_t object, std::string_view what, std::uint64_t position, std::uint64_t count,
                     std::string_view units, std::uint64_t unitSize);
    Decoded decode(std::uint64_t object, Value& into, Frame& container);
    bool decodeString(std::uint64_t object, std::uint8_t marker, std::uint64_t position, std::string& into);
    bool decodeKey(const Frame& frame, std::uint64_t index, std::string& into);
    bool spend(std::uint64_t object, std::uint64_t payloadBytes);
    bool fail(std::string why, PropertyList::ErrorCode code = PropertyList::kErrorMalformed);

    std::span<const std::uint8_t> mBytes;
    unsigned mOffsetSize = 0;
    unsigned mReferenceSize = 0;
    std::uint64_t mObjectCount = 0;
    std::uint64_t mTopObject = 0;
    std::uint64_t mOffsetTableOffset = 0;  // also where the object data ends
    std::uint64_t mNodesLeft = 0;
    std::uint64_t mPayloadBytesLeft = 0;
    PropertyList::ErrorCode mFailureCode = PropertyList::kErrorMalformed;
    std::string mFailure;
};
