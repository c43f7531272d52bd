/*
 * Builds the daemon's file locations by appending to the settings' root, each helper starting from
 * the one above it, so a missing root passes down as none. Only the system container is kept after
 * its first use; the others are worked out on each call and touch no files. The keep-alive pair
 * creates and removes a marker file at the last of these locations.
 */
#include "daemon/configuration/FileManagerAdditions.h"

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/Log.h"

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kKeepAliveContent = "Connected";

std::optional<std::filesystem::path> root(ErrorPtr* error = nullptr)
{
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared(error);
    if (!settings) return std::nullopt;
    return settings->root();
}

}  // namespace

std::optional<std::filesystem::path> FileManagerAdditions::systemContainerURL()
{
    // The initialiser runs once, even with several threads calling, and its outcome is kept,
    // failure included.
    static const std::optional<std::filesystem::path> container = []() -> std::optional<std::filesystem::path> {
        std::optional<std::filesystem::path> base = root();
        if (!base) return std::nullopt;
        std::filesystem::path path = *base / "SystemContainer";
        ErrorPtr error;
        if (!AtomicFile::createDirectory(path / "Library", kDirectoryMode, &error)) {
            Log::general().error("Failed to create the system container %{public}@: %{public}@", path.string(), error);
            return std::nullopt;
        }
        return path;
    }();
    return container;
}

std::optional<std::filesystem::path> FileManagerAdditions::userLibraryURL()
{
    std::optional<std::filesystem::path> base = root();
    if (!base) return std::nullopt;
    return *base / "Library";
}

std::optional<std::filesystem::path> FileManagerAdditions::learnerdLibraryURL()
{
    std::optional<std::filesystem::path> library = userLibraryURL();
    if (!library) return std::nullopt;
    return *library / "learnerd";
}

std::optional<std::filesystem::path> FileManagerAdditions::studentIsConnectedKeepAliveFileURL()
{
    std::optional<std::filesystem::path> library = learnerdLibraryURL();
    if (!library) return std::nullopt;
    return *library / "isConnected";
}

bool FileManagerAdditions::createLearnerdIsConnectedKeepAliveFile(ErrorPtr* error)
{
    // This check fills in the error, which the location helpers cannot report, and is what the two
    // dereferences below rely on.
    if (!root(error)) return false;
    std::filesystem::path library = *learnerdLibraryURL();
    std::filesystem::path file = *studentIsConnectedKeepAliveFileURL();
    if (!AtomicFile::createDirectory(library, kDirectoryMode, error)) return false;
    // An existing file counts as success, so calling this twice is harmless.
    if (AtomicFile::exists(file)) return true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kKeepAliveContent.data());
    // The size comes from the string view: nine bytes, with no terminating zero.
    return AtomicFile::write(file, {bytes, kKeepAliveContent.size()}, kFileMode, error);
}

bool FileManagerAdditions::removeLearnerdIsConnectedKeepAliveFile(ErrorPtr* error)
{
    if (!root(error)) return false;
    return AtomicFile::remove(*studentIsConnectedKeepAliveFileURL(), error);
}
