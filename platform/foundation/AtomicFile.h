#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

// The file operations the system's stores are built on. A write is all or nothing: the bytes go
// to a fresh temporary file in the target's directory, which is flushed to disk and then renamed
// over the target, so a reader (or a crash) sees the old file or the new one, never a mix.
//
// Every failure is an error of kErrorDomain whose code is the errno of the failing call and whose
// localized description names the path, the step that failed and the system's reason.
class AtomicFile {
public:
    static constexpr std::string_view kErrorDomain = "POSIX";
    static constexpr mode_t kDefaultPermissions = 0644;

    // Replaces the file at `path` with `bytes`, with exactly `permissions` (the umask does not
    // apply). The directory must exist. On failure the old file, if any, is left as it was and no
    // temporary file remains.
    static bool write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      mode_t permissions = kDefaultPermissions, ErrorPtr* error = nullptr);

    // The whole content of the regular file at `path`; fails with EFBIG when it holds more than
    // `maximumSize` bytes.
    static std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path, std::size_t maximumSize,
                                                         ErrorPtr* error = nullptr);

    // Creates the directory and any missing parents, each with `mode`; the directory itself gets
    // exactly `mode`. An existing directory is a success and is left as it is.
    static bool createDirectory(const std::filesystem::path& path, mode_t mode, ErrorPtr* error = nullptr);

    // Removes the file (not a directory) at `path`. A missing file is a failure (ENOENT).
    static bool remove(const std::filesystem::path& path, ErrorPtr* error = nullptr);

    // Whether `name` is that of a temporary file write() makes (".<name>.XXXXXX"): one that is
    // there while nobody writes was left by a process that ended in the middle of a write.
    static bool isTemporaryFileName(std::string_view name);

    // True when something exists at `path` (a dangling symbolic link does not count).
    static bool exists(const std::filesystem::path& path);

    // The error every operation above reports: `step` is what was being done ("write", "rename
    // the temporary file for", ...), `path` what it was done to.
    static ErrorPtr posixError(int code, std::string_view step, const std::filesystem::path& path);
};
