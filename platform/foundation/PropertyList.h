#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Reading and writing property lists. The binary form ("bplist00") is our own code: every count,
// offset and object reference is checked, nesting is capped at kMaximumDepth, strings must be
// valid and dictionary keys unique, and every failure is an error that says why (never a partial
// value). XML property lists are read through libplist. Files hold property-list kinds only: the
// null and object kinds cannot be written.
class PropertyList {
public:
    static constexpr std::string_view kErrorDomain = "PropertyList";
    enum ErrorCode : std::int64_t {
        kErrorMalformed = 1,        // the bytes are not a property list of the expected format
        kErrorNotSerializable = 2,  // the value holds a kind a property list cannot carry
        kErrorTooDeep = 3,          // nesting past kMaximumDepth
    };
    static constexpr std::size_t kMaximumDepth = 512;

    // Any format: binary or XML, told apart by the first bytes.
    static std::optional<Value> read(std::span<const std::uint8_t> bytes, ErrorPtr* error = nullptr);
    static std::optional<Value> readBinary(std::span<const std::uint8_t> bytes, ErrorPtr* error = nullptr);
    static std::optional<Value> readXML(std::span<const std::uint8_t> bytes, ErrorPtr* error = nullptr);

    static std::optional<std::vector<std::uint8_t>> writeBinary(const Value& value, ErrorPtr* error = nullptr);

    // An error of kErrorDomain whose localized description is `description`.
    static ErrorPtr makeError(ErrorCode code, std::string description);
};
