#include "platform/orvellakit/product/OVKFileBasedKeyedDataStore.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/foundation/AtomicFile.h"
#include "platform/orvellakit/product/OVKError.h"

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

}  // namespace

OVKFileBasedKeyedDataStore::OVKFileBasedKeyedDataStore(std::optional<std::filesystem::path> directoryURL)
    : mDirectoryURL(std::move(directoryURL))
{
}

bool OVKFileBasedKeyedDataStore::isValidKey(std::string_view key)
{
    return !key.empty() && key.front() != '.' && key.find('/') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> OVKFileBasedKeyedDataStore::fileForKey(std::string_view key, ErrorPtr* error) const
{
    if (!isValidKey(key)) {
        setError(error, OVKErrorWithCodeAndUserInfo(2, {{std::string(kOVKInvalidParameterErrorKey), Value("key")}}));
        return std::nullopt;
    }
    if (!mDirectoryURL) {
        setError(error, AtomicFile::posixError(ENOENT, "find the directory of", std::string(key)));
        return std::nullopt;
    }
    return *mDirectoryURL / std::string(key);
}

bool OVKFileBasedKeyedDataStore::setData(const Value::Data& data, std::string_view key, ErrorPtr* error)
{
    std::optional<std::filesystem::path> file = fileForKey(key, error);
    if (!file) return false;
    return AtomicFile::createDirectory(*mDirectoryURL, kDirectoryMode, error) &&
           AtomicFile::write(*file, data, kFileMode, error);
}

std::optional<Value::Data> OVKFileBasedKeyedDataStore::dataForKey(std::string_view key, ErrorPtr* error) const
{
    std::optional<std::filesystem::path> file = fileForKey(key, error);
    if (!file) return std::nullopt;
    return AtomicFile::read(*file, kMaximumDataSize, error);
}

bool OVKFileBasedKeyedDataStore::removeDataForKey(std::string_view key, ErrorPtr* error)
{
    std::optional<std::filesystem::path> file = fileForKey(key, error);
    return file && AtomicFile::remove(*file, error);
}

std::string OVKFileBasedKeyedDataStore::description() const
{
    return "<OVKFileBasedKeyedDataStore: " + (mDirectoryURL ? mDirectoryURL->string() : std::string("no directory")) + ">";
}
