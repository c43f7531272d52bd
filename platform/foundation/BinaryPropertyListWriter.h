#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

// Encodes one value as a "bplist00" file without recursion (see PropertyList::writeBinary).
// Equal strings, integers and booleans are written once; integers, references and offsets take
// the fewest bytes that hold them.
class BinaryPropertyListWriter {
public:
    std::optional<std::vector<std::uint8_t>> write(const Value& top, ErrorPtr* error);

private:
    // One object of the file. Containers also remember where they sit in the value, so that an
    // error can name the key path of what could not be written.
    struct Entry {
        const Value* value = nullptr;        // nullptr for a dictionary key
        const std::string* text = nullptr;   // a string value or a key
        std::uint64_t firstReference = 0;    // containers: index into mReferences
        std::uint64_t parent = 0;
        const std::string* key = nullptr;    // containers: the key in the parent dictionary, or
        std::uint64_t index = 0;             // the index in the parent array
        unsigned depth = 0;
        bool ascii = false;
    };

    std::optional<std::uint64_t> add(const Value& value, std::uint64_t parent, const std::string* key, std::uint64_t index,
                                     unsigned depth);
    std::optional<std::uint64_t> addString(const std::string& text, const Value* value, std::uint64_t parent,
                                           const std::string* key, std::uint64_t index, bool isKey);
    bool addChildren(std::uint64_t container);
    std::string keyPath(std::uint64_t parent, const std::string* key, std::uint64_t index) const;
    void fail(PropertyList::ErrorCode code, std::string why);
    void encode(std::vector<std::uint8_t>& out) const;

    std::vector<Entry> mEntries;
    std::vector<std::uint64_t> mReferences;
    std::vector<std::uint64_t> mPendingContainers;
    std::unordered_map<std::string_view, std::uint64_t> mStrings;
    std::unordered_map<std::int64_t, std::uint64_t> mIntegers;
    std::optional<std::uint64_t> mBooleans[2];
    std::uint64_t mPayloadBytes = 0;
    ErrorPtr mError;
};
