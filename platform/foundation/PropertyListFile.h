#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Property lists stored in files: read in any format, written as binary, atomically. Every error
// names the file and carries its cause (the POSIX or PropertyList error) as underlying error.
class PropertyListFile {
public:
    static constexpr std::string_view kErrorDomain = "PropertyListFile";
    enum ErrorCode : std::int64_t {
        kErrorMissing = 1,          // no file at the path
        kErrorUnreadable = 2,       // the file exists but cannot be read (or is too large)
        kErrorMalformed = 3,        // the content is not a property list
        kErrorNotSerializable = 4,  // the value holds a kind a property list cannot carry
        kErrorUnwritable = 5,       // the file could not be written; the old one is untouched
    };
    // Larger files are refused unread: no property list the system keeps comes near this.
    static constexpr std::size_t kMaximumSize = 64 * 1024 * 1024;

    static std::optional<Value> read(const std::filesystem::path& path, ErrorPtr* error = nullptr);
    // Writes `value` as a binary property list. A value that cannot be serialised leaves the old
    // file untouched.
    static bool write(const std::filesystem::path& path, const Value& value,
                      mode_t permissions = AtomicFile::kDefaultPermissions, ErrorPtr* error = nullptr);
};
