#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "daemon/configuration/LRNConfigurationDataStoreProtocol.h"

// The store over one directory: the object of a key is the binary property list in the file at
// the base directory + the key. A key may hold "/" ("/Library/StudentConfiguration.plist") and
// then names a file in a subdirectory, which must exist: only the base directory itself is made
// (0700), on the first write. Files are written atomically (0600), so a failed write leaves the
// old file whole. Keys are the daemon's own names; one with a "." or ".." component, which would
// leave the base directory, is refused.
//
// A store made without a base directory (the daemon has no root) reads none and fails to write.
class LRNFileBackedDirectoryDataStore final : public LRNConfigurationDataStoreProtocol {
public:
    explicit LRNFileBackedDirectoryDataStore(std::optional<std::filesystem::path> baseURL);

    const std::optional<std::filesystem::path>& baseURL() const { return mBaseURL; }
    // The file of a key; none without a base directory or for a refused key.
    std::optional<std::filesystem::path> fileURLForKey(std::string_view key) const;

    std::optional<Value> lrn_plistObjectForKey(std::string_view key) const override;
    // Anything at the key's file, even a link or a directory.
    bool lrn_holdsObjectForKey(std::string_view key) const override;
    bool lrn_setPlistObject(const std::optional<Value>& object, std::string_view key) override;

    std::string_view className() const override { return "LRNFileBackedDirectoryDataStore"; }
    // "<LRNFileBackedDirectoryDataStore: <base directory>>"
    std::string description() const override;

private:
    const std::optional<std::filesystem::path> mBaseURL;
};
