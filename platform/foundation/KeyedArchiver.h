#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class ClassRegistry;

// The keyed archive: a value that may hold codable objects, written as a binary property list
// {"$archiver": "KeyedArchiver", "$version": 1, "root": <node>}, so that it can be kept in a file
// or in the user defaults. Strings, numbers, booleans, data and dates are nodes as they are; every
// dictionary, array, object and null is a one-key dictionary that names what it is:
//
//     {"$dictionary": {key: node, ...}}   {"$array": [node, ...]}   {"$null": true}
//     {"$class": "<class name>", "$fields": {field: node, ...}}
//
// so that no dictionary of the archived value can pass for an object.
class KeyedArchiver {
public:
    static constexpr std::string_view kErrorDomain = "KeyedArchive";
    enum ErrorCode : std::int64_t {
        kErrorNotAnArchive = 1,     // not a property list of this form
        kErrorNotAllowed = 2,       // a kind or a class the reader does not admit
        kErrorMalformedNode = 3,    // a node that names nothing it can be, or an object that does not decode
        kErrorNotArchivable = 4,    // an object with no fields to write
    };
    static constexpr std::string_view kRootKey = "root";

    // The archive of `root`, or none (with the reason) when it holds an object that is not codable.
    static std::optional<Value::Data> archivedData(const Value& root, ErrorPtr* error = nullptr);
};

// Reads a keyed archive back, admitting only what the reader names: each node's kind must be one
// of `allowedKinds` and each object's class one of `allowedClasses` (made through `registry`),
// wherever it stands; anything else makes the whole archive unreadable. An admitted object's own
// plain fields (numbers, booleans, strings, data, dates) are its to check. Damaged data is an
// error, never a partial value.
class KeyedUnarchiver {
public:
    using KindSet = std::set<Value::Kind>;
    using ClassSet = std::set<std::string, std::less<>>;

    static std::optional<Value> unarchivedValue(std::span<const std::uint8_t> data, const KindSet& allowedKinds,
                                                const ClassSet& allowedClasses, ErrorPtr* error = nullptr);
    static std::optional<Value> unarchivedValue(std::span<const std::uint8_t> data, const KindSet& allowedKinds,
                                                const ClassSet& allowedClasses, const ClassRegistry& registry,
                                                ErrorPtr* error = nullptr);
};
