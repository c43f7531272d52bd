#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaximumTemporaryStem = 200;

// Closes a descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (mFd >= 0) ::close(mFd);
    }
    int get() const { return mFd; }
    // Closes now, so that the caller sees the close's own failure (a deferred write error).
    int close()
    {
        int result = ::close(mFd);
        mFd = -1;
        return result;
    }

private:
    int mFd;
};

std::filesystem::path directoryOf(const std::filesystem::path& path)
{
    std::filesystem::path directory = path.parent_path();
    return directory.empty() ? std::filesystem::path(".") : directory;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool AtomicFile::isTemporaryFileName(std::string_view name)
{
    // mkostemp's six letters and digits, after a dot, after a hidden name.
    constexpr std::size_t kRandom = 6;
    if (name.size() < 1 + 1 + 1 + kRandom || name.front() != '.' || name[name.size() - kRandom - 1] != '.') return false;
    for (char c : name.substr(name.size() - kRandom))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

ErrorPtr AtomicFile::posixError(int code, std::string_view step, const std::filesystem::path& path)
{
    std::string description = "Could not " + std::string(step) + " \"" + path.string() + "\": " + std::strerror(code) + ".";
    return Error::make(std::string(kErrorDomain), code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

bool AtomicFile::write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t permissions,
                       ErrorPtr* error)
{
    if (path.filename().empty()) {
        setError(error, posixError(EISDIR, "write", path));
        return false;
    }
    // A hidden name beside the target: rename is atomic only within one file system. mkostemp
    // creates it exclusively, so a planted link cannot redirect the write. The name is cut short
    // so that a target whose own name is near the limit still gets a temporary.
    std::string temporary =
        (directoryOf(path) / ("." + path.filename().string().substr(0, kMaximumTemporaryStem) + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        setError(error, posixError(errno, "create a temporary file for", path));
        return false;
    }
    auto fail = [&](std::string_view step) {
        int code = errno;
        if (fd.get() >= 0) fd.close();
        ::unlink(temporary.c_str());
        setError(error, posixError(code, step, path));
        return false;
    };
    if (::fchmod(fd.get(), permissions) != 0) return fail("set the permissions of");
    if (!writeAll(fd.get(), bytes)) return fail("write");
    if (::fsync(fd.get()) != 0) return fail("flush");
    if (fd.close() != 0) return fail("write");
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("replace");

    // The new content is in place from here on; a directory that cannot be flushed is not
    // reported, since a failure would tell the caller that the old file survived.
    FileDescriptor directory(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
    return true;
}

std::optional<std::vector<std::uint8_t>> AtomicFile::read(const std::filesystem::path& path, std::size_t maximumSize,
                                                          ErrorPtr* error)
{
    // Non-blocking, so that a FIFO planted under the expected name cannot hang the reader; the
    // flag changes nothing for a regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        setError(error, posixError(errno, "open", path));
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        setError(error, posixError(errno, "read", path));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        setError(error, posixError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, "read (not a regular file)", path));
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maximumSize) {
        setError(error, posixError(EFBIG, "read", path));
        return std::nullopt;
    }
    // The size is only a hint: the file may grow while it is read, so the cap is checked again.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            setError(error, posixError(errno, "read", path));
            return std::nullopt;
        }
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > maximumSize) {
            setError(error, posixError(EFBIG, "read", path));
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

bool AtomicFile::createDirectory(const std::filesystem::path& path, mode_t mode, ErrorPtr* error)
{
    std::filesystem::path current;
    bool createdLast = false;
    for (const std::filesystem::path& component : path) {
        current /= component;
        if (component.empty() || component == "/") continue;
        createdLast = ::mkdir(current.c_str(), mode) == 0;
        if (createdLast) continue;
        int code = errno;
        struct stat status {};
        if (code == EEXIST && ::stat(current.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) continue;
            code = ENOTDIR;
        }
        setError(error, posixError(code, "create the directory", path));
        return false;
    }
    // mkdir is subject to the umask; the directory the caller named gets the mode it asked for.
    if (createdLast && ::chmod(path.c_str(), mode) != 0) {
        setError(error, posixError(errno, "set the permissions of", path));
        return false;
    }
    return true;
}

bool AtomicFile::remove(const std::filesystem::path& path, ErrorPtr* error)
{
    if (::unlink(path.c_str()) != 0) {
        setError(error, posixError(errno, "remove", path));
        return false;
    }
    return true;
}

bool AtomicFile::exists(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}
