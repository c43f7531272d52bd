#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The files of one directory, each named by a key, kept within a total size and a number of
// files: a file that would pass either limit makes the cache drop the least recently used files
// until both hold. Entries never expire otherwise.
//
// Which files were used last is kept in their modification times, so the order survives a
// restart: opening the cache indexes the directory's files oldest first (and drops files past the
// limits), a hit touches its file. Files whose names are not keys (a temporary file of a write, say)
// are not the cache's and are left alone.
//
// Costs: a look-up, a store and a removal are O(log n) in the number of files, apart from the file
// I/O itself. One thread at a time.
class FileCache {
public:
    struct Limits {
        std::uint64_t maximumTotalFileSize = 0;
        std::size_t maximumFileCount = 0;
    };

    // Over an existing directory; nullptr and the error when it cannot be listed.
    static std::unique_ptr<FileCache> open(std::filesystem::path directory, Limits limits, ErrorPtr* error = nullptr);

    // A key is a non-empty file name that does not begin with "." and holds no "/" or NUL.
    static bool isValidKey(std::string_view key);

    // The file's bytes, now the most recently used; none when there is no such file, or it cannot
    // be read (then it is dropped from the cache and the error says why).
    std::optional<Value::Data> fileWithName(std::string_view key, ErrorPtr* error = nullptr);
    // Writes the file (atomically, replacing one of the same name), after dropping what the limits
    // require. A file larger than the total limit, or an invalid key, is refused and nothing is
    // dropped.
    bool storeFile(std::string_view key, std::span<const std::uint8_t> bytes, ErrorPtr* error = nullptr);
    // Removes every file of the cache.
    void removeAllFiles();

    std::size_t fileCount() const { return mEntries.size(); }
    std::uint64_t totalFileSize() const { return mTotalFileSize; }
    const std::filesystem::path& directory() const { return mDirectory; }
    const Limits& limits() const { return mLimits; }

private:
    using UseOrder = std::list<std::string>;
    struct Entry {
        std::uint64_t size = 0;
        UseOrder::iterator use;
    };

    FileCache(std::filesystem::path directory, Limits limits) : mDirectory(std::move(directory)), mLimits(limits) {}

    void remove(std::map<std::string, Entry, std::less<>>::iterator entry);
    // Drops least recently used files until `incomingSize` more bytes and one more file fit.
    void makeRoom(std::uint64_t incomingSize);

    const std::filesystem::path mDirectory;
    const Limits mLimits;
    std::map<std::string, Entry, std::less<>> mEntries;
    // Least recently used first.
    UseOrder mUseOrder;
    std::uint64_t mTotalFileSize = 0;
};
