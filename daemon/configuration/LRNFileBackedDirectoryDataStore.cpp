#include "daemon/configuration/LRNFileBackedDirectoryDataStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListFile.h"

namespace {

constexpr mode_t kDirectoryMode = 0700;
// The configuration names the student and holds identity references: for the daemon's user only.
constexpr mode_t kFileMode = 0600;

// A key names a file at or below the base directory: no component may climb out of it.
bool isContainedKey(const std::filesystem::path& relativeKey)
{
    if (relativeKey.empty()) return false;
    for (const auto& component : relativeKey)
        if (component == "." || component == "..") return false;
    return true;
}

}  // namespace

LRNFileBackedDirectoryDataStore::LRNFileBackedDirectoryDataStore(std::optional<std::filesystem::path> baseURL)
    : mBaseURL(std::move(baseURL))
{
}

std::optional<std::filesystem::path> LRNFileBackedDirectoryDataStore::fileURLForKey(std::string_view key) const
{
    // Appended as a relative path even when the key starts with "/", which would otherwise
    // replace the base.
    std::filesystem::path relativeKey = std::filesystem::path(std::string(key)).relative_path();
    if (!mBaseURL || !isContainedKey(relativeKey)) return std::nullopt;
    return *mBaseURL / relativeKey;
}

std::optional<Value> LRNFileBackedDirectoryDataStore::lrn_plistObjectForKey(std::string_view key) const
{
    std::optional<std::filesystem::path> file = fileURLForKey(key);
    if (!file) {
        if (mBaseURL) Log::general().error("Refusing key %{public}@ outside %{public}@", key, mBaseURL->string());
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = AtomicFile::read(*file, PropertyListFile::kMaximumSize);
    if (!bytes) return std::nullopt;
    ErrorPtr error;
    std::optional<Value> object = PropertyList::read(*bytes, &error);
    if (!object) Log::general().error("Failed to deserialize data in %{public}@: %{public}@", file->string(), error);
    return object;
}

bool LRNFileBackedDirectoryDataStore::lrn_holdsObjectForKey(std::string_view key) const
{
    std::optional<std::filesystem::path> file = fileURLForKey(key);
    if (!file) return false;
    struct stat status {};
    if (::lstat(file->c_str(), &status) == 0) return true;
    // A file that cannot even be looked at counts as held: nobody can say what it holds.
    return errno != ENOENT && errno != ENOTDIR;
}

bool LRNFileBackedDirectoryDataStore::lrn_setPlistObject(const std::optional<Value>& object, std::string_view key)
{
    std::optional<std::filesystem::path> file = fileURLForKey(key);
    if (!mBaseURL) {
        Log::general().error("Failed to create directory %{public}@", nullptr);
        return false;
    }
    if (!file) {
        Log::general().error("Refusing key %{public}@ outside %{public}@", key, mBaseURL->string());
        return false;
    }
    if (!AtomicFile::exists(*mBaseURL) && !AtomicFile::createDirectory(*mBaseURL, kDirectoryMode)) {
        Log::general().error("Failed to create directory %{public}@", mBaseURL->string());
        return false;
    }
    if (!object) return AtomicFile::remove(*file);

    ErrorPtr error;
    std::optional<std::vector<std::uint8_t>> bytes = PropertyList::writeBinary(*object, &error);
    if (!bytes) {
        Log::general().error("Failed to serialize object %{public}@ for key %{public}@: %{public}@", *object, key, error);
        return false;
    }
    if (!AtomicFile::write(*file, *bytes, kFileMode, &error)) {
        Log::general().error("Failed to write data for key %{public}@: %{public}@", key, error);
        return false;
    }
    return true;
}

std::string LRNFileBackedDirectoryDataStore::description() const
{
    return "<LRNFileBackedDirectoryDataStore: " + (mBaseURL ? mBaseURL->string() : std::string("no directory")) + ">";
}
