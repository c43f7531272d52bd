#include "platform/foundation/DaemonSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/AtomicFile.h"

namespace {

constexpr mode_t kDirectoryMode = 0700;

ErrorPtr settingsError(DaemonSettings::ErrorCode code, std::string description, ErrorPtr underlying = nullptr)
{
    return Error::wrapping(std::string(DaemonSettings::kErrorDomain), code, std::move(underlying),
                           {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// A learnerd variable: absent when unset, refused when relative.
bool readPath(const char* name, std::optional<std::filesystem::path>& path, ErrorPtr* error)
{
    std::optional<std::string> value = variable(name);
    if (!value) return true;
    if (std::filesystem::path(*value).is_relative()) {
        setError(error, settingsError(DaemonSettings::kErrorRelativePath,
                                      std::string(name) + " must be an absolute path, not \"" + *value + "\"."));
        return false;
    }
    path = *value;
    return true;
}

// A base directory variable: relative values are not meant to be used, so they count as unset.
std::optional<std::filesystem::path> baseDirectory(const char* name)
{
    std::optional<std::string> value = variable(name);
    if (!value || std::filesystem::path(*value).is_relative()) return std::nullopt;
    return std::filesystem::path(*value);
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool checkDirectory(const std::filesystem::path& path, std::string_view role, ErrorPtr* error)
{
    ErrorPtr cause;
    if (!AtomicFile::createDirectory(path, kDirectoryMode, &cause)) {
        setError(error, settingsError(DaemonSettings::kErrorDirectoryUnavailable,
                                      "The " + std::string(role) + " cannot be created: " + cause->localizedDescription(), cause));
        return false;
    }
    // The runtime directory's fallback lies in the shared /tmp, where another user may have made
    // it first, or planted a link to a directory of this user's, to catch the socket: the path
    // itself must be this user's directory, never followed as a link. Sticky /tmp keeps others from
    // replacing it once it is.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        cause = AtomicFile::posixError(errno, "inspect", path);
        setError(error, settingsError(DaemonSettings::kErrorDirectoryUnavailable,
                                      "The " + std::string(role) + " cannot be used: " + cause->localizedDescription(), cause));
        return false;
    }
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) {
        setError(error, settingsError(DaemonSettings::kErrorDirectoryUnavailable,
                                      "The " + std::string(role) + " \"" + path.string() + "\" is " +
                                          (S_ISLNK(status.st_mode) ? "a symbolic link" : "not a directory") +
                                          "; it must be a directory of this user's own."));
        return false;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        setError(error, settingsError(DaemonSettings::kErrorDirectoryUnavailable,
                                      "The " + std::string(role) + " \"" + path.string() +
                                          "\" must belong to this user and be writable by nobody else."));
        return false;
    }
    // By the mode, not by access(): a daemon run as root could write there all the same, and would
    // leave files its own user could not change later.
    if ((status.st_mode & S_IRWXU) != S_IRWXU) {
        setError(error, settingsError(DaemonSettings::kErrorDirectoryUnavailable,
                                      "The " + std::string(role) + " \"" + path.string() +
                                          "\" must be readable, writable and searchable by this user (its mode is " +
                                          modeText(status.st_mode) + ")."));
        return false;
    }
    return true;
}

} // namespace

DaemonSettings::DaemonSettings(std::filesystem::path root, std::filesystem::path runtimeDirectory,
                               std::filesystem::path tabletPath, std::filesystem::path entitlementsPath)
    : mRoot(std::move(root)),
      mRuntimeDirectory(std::move(runtimeDirectory)),
      mTabletPath(std::move(tabletPath)),
      mEntitlementsPath(std::move(entitlementsPath))
{
}

std::optional<DaemonSettings> DaemonSettings::fromEnvironment(ErrorPtr* error)
{
    std::optional<std::filesystem::path> root, runtime, tablet, entitlements;
    if (!readPath("LEARNERD_ROOT", root, error) || !readPath("LEARNERD_RUNTIME_DIR", runtime, error) ||
        !readPath("LEARNERD_TABLET", tablet, error) || !readPath("LEARNERD_ENTITLEMENTS", entitlements, error))
        return std::nullopt;

    if (!root) {
        if (std::optional<std::filesystem::path> state = baseDirectory("XDG_STATE_HOME")) {
            root = *state / "learnerd";
        } else if (std::optional<std::filesystem::path> home = baseDirectory("HOME")) {
            root = *home / ".local" / "state" / "learnerd";
        } else {
            setError(error, settingsError(kErrorNoHome, "LEARNERD_ROOT is not set and HOME gives no absolute home "
                                                        "directory to keep learnerd's state in."));
            return std::nullopt;
        }
    }
    if (!runtime) {
        if (std::optional<std::filesystem::path> base = baseDirectory("XDG_RUNTIME_DIR"))
            runtime = *base / "learnerd";
        else
            runtime = "/tmp/learnerd-" + std::to_string(::getuid());
    }
    if (!entitlements) entitlements = *root / "Entitlements.plist";
    return DaemonSettings(std::move(*root), std::move(*runtime), tablet.value_or(std::filesystem::path()),
                          std::move(*entitlements));
}

std::shared_ptr<const DaemonSettings> DaemonSettings::shared(ErrorPtr* error)
{
    struct Outcome {
        std::shared_ptr<const DaemonSettings> settings;
        ErrorPtr error;
    };
    static const Outcome outcome = [] {
        Outcome result;
        if (std::optional<DaemonSettings> settings = fromEnvironment(&result.error))
            result.settings = std::make_shared<const DaemonSettings>(std::move(*settings));
        return result;
    }();
    if (!outcome.settings) setError(error, outcome.error);
    return outcome.settings;
}

bool DaemonSettings::ensurePrivateDirectory(const std::filesystem::path& path, std::string_view role, ErrorPtr* error)
{
    return checkDirectory(path, role, error);
}

bool DaemonSettings::ensureDirectories(ErrorPtr* error) const
{
    std::string socket = socketPath().string();
    if (socket.size() > kMaximumSocketPathLength) {
        setError(error, settingsError(kErrorSocketPathTooLong,
                                      "The runtime directory \"" + mRuntimeDirectory.string() + "\" is too long: the socket path \"" +
                                          socket + "\" has " + std::to_string(socket.size()) + " bytes, more than the " +
                                          std::to_string(kMaximumSocketPathLength) + " a Unix socket address holds."));
        return false;
    }
    return checkDirectory(mRoot, "root directory", error) && checkDirectory(mRuntimeDirectory, "runtime directory", error);
}
