#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The preferences of one domain: the persisted values, in the binary property list
// "<root>/Preferences/<domain>.plist", over a registration domain that lives in memory only and
// gives the values to use when nothing is persisted. The file is read afresh on every call, so a
// tool or a test that changes it between two calls is seen at once.
//
// A file that cannot be read as a dictionary reads as empty and is never overwritten: set() and
// remove() refuse to write over it and say why. Safe to use from any thread.
class UserDefaults final : public Object {
public:
    static constexpr std::string_view kErrorDomain = "UserDefaults";
    enum ErrorCode : std::int64_t {
        kErrorCorruptStore = 1,  // the persisted file exists but is not a readable dictionary
        kErrorWriteFailed = 2,   // the value or the file could not be written
        kErrorNoStore = 3,       // these defaults have no directory to persist to
    };
    static constexpr std::string_view kDaemonDomain = "com.quillon.learnerd";

    // An empty `root` makes defaults that persist nothing: reads see the registration domain only
    // and writes fail with kErrorNoStore.
    UserDefaults(std::filesystem::path root, std::string domain);

    // The daemon's own domain, rooted in DaemonSettings::shared()'s root (with no store when the
    // environment gives no valid root).
    static std::shared_ptr<UserDefaults> standardDefaults();

    const std::string& domain() const { return mDomain; }
    // Where the persisted values live; empty when there is no store.
    const std::filesystem::path& path() const { return mPath; }

    // Adds to the registration domain (a key registered again takes the new value).
    void registerDefaults(const Value::Dictionary& defaults);

    // The persisted value, else the registered one.
    std::optional<Value> object(std::string_view key) const;
    // A number, a boolean (1 or 0) or a string holding a decimal number; 0.0 otherwise.
    double doubleValue(std::string_view key) const;
    // As doubleValue, truncated towards zero (and clamped to the 64-bit range); a string must hold
    // an integer.
    std::int64_t integerValue(std::string_view key) const;
    // A boolean, a non-zero number, or a string "YES" or "true" (any case) or holding a non-zero
    // number.
    bool boolValue(std::string_view key) const;
    // Only a string value; absent for other kinds.
    std::optional<std::string> stringValue(std::string_view key) const;

    bool set(std::string key, Value value, ErrorPtr* error = nullptr);
    // Removing a key that is not persisted is a success.
    bool remove(std::string_view key, ErrorPtr* error = nullptr);

    std::string_view className() const override { return "UserDefaults"; }
    std::string description() const override;

private:
    // The persisted dictionary; empty when the file is missing. nullopt (with the reason in
    // `error`) when the file exists but does not hold a dictionary.
    std::optional<Value::Dictionary> readPersisted(ErrorPtr* error) const;
    bool update(std::string_view key, const Value* value, ErrorPtr* error);

    std::string mDomain;
    std::filesystem::path mPath;
    mutable std::mutex mMutex;
    Value::Dictionary mRegistered;
};
