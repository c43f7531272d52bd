#include "platform/foundation/FileCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/AtomicFile.h"

std::unique_ptr<FileCache> FileCache::open(std::filesystem::path directory, Limits limits, ErrorPtr* error)
{
    std::unique_ptr<FileCache> cache(new FileCache(std::move(directory), limits));

    struct Found {
        std::string name;
        std::uint64_t size;
        timespec modified;
    };
    std::vector<Found> found;
    std::error_code failure;
    std::filesystem::directory_iterator it(cache->mDirectory, failure);
    if (failure) {
        setError(error, AtomicFile::posixError(failure.value(), "list", cache->mDirectory));
        return nullptr;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(failure)) {
        if (failure) break;
        std::string name = it->path().filename().string();
        if (!isValidKey(name)) continue;
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        found.push_back({std::move(name), static_cast<std::uint64_t>(status.st_size), status.st_mtim});
    }
    std::ranges::sort(found, [](const Found& a, const Found& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
    for (Found& file : found) {
        auto use = cache->mUseOrder.insert(cache->mUseOrder.end(), file.name);
        cache->mEntries.emplace(std::move(file.name), Entry{file.size, use});
        cache->mTotalFileSize += file.size;
    }
    // Limits may have been lowered since the files were written.
    while (!cache->mUseOrder.empty() &&
           (cache->mEntries.size() > limits.maximumFileCount || cache->mTotalFileSize > limits.maximumTotalFileSize))
        cache->remove(cache->mEntries.find(cache->mUseOrder.front()));
    return cache;
}

bool FileCache::isValidKey(std::string_view key)
{
    return !key.empty() && key.front() != '.' && key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

std::optional<Value::Data> FileCache::fileWithName(std::string_view key, ErrorPtr* error)
{
    auto entry = mEntries.find(key);
    if (entry == mEntries.end()) return std::nullopt;
    const std::filesystem::path path = mDirectory / entry->first;
    ErrorPtr failure;
    std::optional<std::vector<std::uint8_t>> bytes = AtomicFile::read(path, mLimits.maximumTotalFileSize, &failure);
    if (!bytes) {
        // Gone or damaged behind the cache's back: no longer an entry.
        remove(entry);
        setError(error, failure);
        return std::nullopt;
    }
    mTotalFileSize = mTotalFileSize - entry->second.size + bytes->size();
    entry->second.size = bytes->size();
    mUseOrder.splice(mUseOrder.end(), mUseOrder, entry->second.use);
    // Best effort: the order survives a restart only as well as the times do.
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return Value::Data(bytes->begin(), bytes->end());
}

bool FileCache::storeFile(std::string_view key, std::span<const std::uint8_t> bytes, ErrorPtr* error)
{
    if (!isValidKey(key)) {
        setError(error, AtomicFile::posixError(EINVAL, "store a file named by an invalid key in", mDirectory));
        return false;
    }
    if (bytes.size() > mLimits.maximumTotalFileSize || mLimits.maximumFileCount == 0) {
        setError(error, AtomicFile::posixError(EFBIG, "store a file larger than the cache's limit in", mDirectory));
        return false;
    }
    if (auto existing = mEntries.find(key); existing != mEntries.end()) remove(existing);
    makeRoom(bytes.size());
    if (!AtomicFile::write(mDirectory / std::string(key), bytes, 0600, error)) return false;
    auto use = mUseOrder.insert(mUseOrder.end(), std::string(key));
    mEntries.emplace(std::string(key), Entry{bytes.size(), use});
    mTotalFileSize += bytes.size();
    return true;
}

void FileCache::removeAllFiles()
{
    while (!mEntries.empty()) remove(mEntries.begin());
}

void FileCache::remove(std::map<std::string, Entry, std::less<>>::iterator entry)
{
    // A file already gone is as good as removed.
    AtomicFile::remove(mDirectory / entry->first);
    mTotalFileSize -= entry->second.size;
    mUseOrder.erase(entry->second.use);
    mEntries.erase(entry);
}

void FileCache::makeRoom(std::uint64_t incomingSize)
{
    while (!mUseOrder.empty() &&
           (mEntries.size() + 1 > mLimits.maximumFileCount || mTotalFileSize + incomingSize > mLimits.maximumTotalFileSize))
        remove(mEntries.find(mUseOrder.front()));
}
