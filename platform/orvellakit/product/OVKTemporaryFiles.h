#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Files the process receives from elsewhere land in directories of their own inside its temporary
// directory (TMPDIR; the daemon's is "<root>/tmp/com.quillon.learnerd").

// A new directory URL there, named by a fresh UUID; nothing is created.
URL ovk_uniqueTemporaryDirectoryURL();

// The name under which a file named `name` by someone else is stored: its last path component,
// or a fresh UUID string when there is none or it is "", ".", "..", or holds a NUL.
std::string ovk_safeFileName(const std::optional<std::string>& name);

// Writes `data` to a new file named ovk_safeFileName(`name`) in a new directory from
// ovk_uniqueTemporaryDirectoryURL() (made 0700, its parents too when missing): the file is
// created new (0600), all at once, never through a link or over another file. Its URL, or none
// with the file system's error; nothing is left behind on failure.
std::optional<URL> ovk_writeFileInUniqueTemporaryDirectory(const Value::Data& data, const std::optional<std::string>& name, ErrorPtr* error);
