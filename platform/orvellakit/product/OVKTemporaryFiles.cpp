/*
 * Forms a fresh directory path, creates that directory, then writes the data inside it under a
 * name cut down to one path component.
 */
#include "platform/orvellakit/product/OVKTemporaryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UUID.h"

URL ovk_uniqueTemporaryDirectoryURL()
{
    // TMPDIR as it is, even when it is not usable: a file must fail to land there rather than go
    // elsewhere. /tmp only when it is not set.
    const char* variable = std::getenv("TMPDIR");
    // An empty or relative TMPDIR counts as not set.
    const std::filesystem::path base = variable && *variable == '/' ? std::filesystem::path(variable) : std::filesystem::path("/tmp");
    return *URL::fileURLWithPath(base / UUID::random().string());
}

std::string ovk_safeFileName(const std::optional<std::string>& name)
{
    if (name && name->find('\0') == std::string::npos) {
        const std::size_t slash = name->find_last_of('/');
        std::string last = slash == std::string::npos ? *name : name->substr(slash + 1);
        // "a/b.pdf" gives "b.pdf"; "docs/" leaves an empty part and ".." would name the parent
        // directory, so both get a UUID instead.
        if (!last.empty() && last != "." && last != "..") return last;
    }
    return UUID::random().string();
}

std::optional<URL> ovk_writeFileInUniqueTemporaryDirectory(const Value::Data& data, const std::optional<std::string>& name, ErrorPtr* error)
{
    const std::filesystem::path directory = *ovk_uniqueTemporaryDirectoryURL().fileSystemPath();
    if (!AtomicFile::createDirectory(directory, 0700, error)) return std::nullopt;
    const std::filesystem::path file = directory / ovk_safeFileName(name);
    std::optional<URL> url = URL::fileURLWithPath(file);
    // Without a URL the write is not tried, so that case sets its own error below; a write that
    // failed was already handed `error`. The rmdir can only remove an empty directory.
    if (!url || !AtomicFile::write(file, data, 0600, error)) {
        if (!url) setError(error, AtomicFile::posixError(EINVAL, "name", file));
        ::rmdir(directory.c_str());
        return std::nullopt;
    }
    return url;
}
