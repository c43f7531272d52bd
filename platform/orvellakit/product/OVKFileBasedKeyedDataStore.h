#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/orvellakit/product/OVKKeyedDataStoreProtocol.h"

// The keyed store in one directory: the data of a key is the file of that name (0600), and the
// directory (0700) is made on the first write. Keys come from records and requests that other
// devices send, so a key must name a file in the directory and nothing else: one path component,
// not "." or "..", no "/" and no NUL, and not starting with "." (the atomic writes' temporary
// files do). Every other key is refused with OVK 2 (kOVKInvalidParameterErrorKey "key") and
// touches no file. File failures are the system's errors, naming the path.
//
// A store made without a directory refuses every call the same way as a missing file would.
class OVKFileBasedKeyedDataStore final : public OVKKeyedDataStoreProtocol {
public:
    // Larger files are not read: no picture comes near this.
    static constexpr std::size_t kMaximumDataSize = 64 * 1024 * 1024;

    explicit OVKFileBasedKeyedDataStore(std::optional<std::filesystem::path> directoryURL);

    static bool isValidKey(std::string_view key);

    const std::optional<std::filesystem::path>& directoryURL() const { return mDirectoryURL; }

    bool setData(const Value::Data& data, std::string_view key, ErrorPtr* error) override;
    std::optional<Value::Data> dataForKey(std::string_view key, ErrorPtr* error) const override;
    bool removeDataForKey(std::string_view key, ErrorPtr* error) override;

    std::string_view className() const override { return "OVKFileBasedKeyedDataStore"; }
    // "<OVKFileBasedKeyedDataStore: <directory>>"
    std::string description() const override;

private:
    // The file of a key, or none (with the error) for a refused key or a store without directory.
    std::optional<std::filesystem::path> fileForKey(std::string_view key, ErrorPtr* error) const;

    const std::optional<std::filesystem::path> mDirectoryURL;
};
