#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Which local programs hold which entitlements of the local service: on Linux no program carries
// signed entitlements, so the daemon reads them from a policy property list it trusts
// (docs/local-service.md). A client never claims an entitlement; the listener looks its user,
// group and, where a rule names one, its executable up here when it connects.
//
// The file is trusted only when it is a regular file (not a symbolic link) owned by root or by the
// daemon's user and writable by no one else, in a directory of root or the daemon's user that no
// one else can write to either. A missing, untrusted or malformed policy admits nobody; why is
// logged once each time the file changes. The file is read again whenever it changes.
class RLYEntitlementPolicy {
public:
    static constexpr std::size_t kMaximumFileSize = 1024 * 1024;

    // Who is at the other end of a connection, as the socket says.
    struct Peer {
        pid_t processIdentifier = 0;
        uid_t userIdentifier = 0;
        gid_t groupIdentifier = 0;
    };

    explicit RLYEntitlementPolicy(std::filesystem::path path);
    RLYEntitlementPolicy(const RLYEntitlementPolicy&) = delete;
    RLYEntitlementPolicy& operator=(const RLYEntitlementPolicy&) = delete;

    const std::filesystem::path& path() const { return mPath; }

    // Every entitlement the rules that match `peer` grant, later rules overriding earlier ones for
    // the same name; empty when the policy admits nobody. Safe from any thread.
    Value::Dictionary entitlementsForPeer(const Peer& peer);

    // Why the policy admits nobody as of the last look-up; nullptr when it is in use.
    ErrorPtr lastError() const;

    // Error domain of refused policies; the localized description says why.
    static constexpr std::string_view kErrorDomain = "RLYEntitlementPolicy";
    enum ErrorCode : std::int64_t {
        kErrorMissing = 1,     // no file at the path
        kErrorUntrusted = 2,   // wrong kind of file, owner or permissions
        kErrorMalformed = 3,   // not a policy property list
        kErrorUnreadable = 4,  // the file could not be read
    };

private:
    struct Rule {
        std::optional<uid_t> userIdentifier;
        std::optional<std::string> userName;
        std::optional<gid_t> groupIdentifier;
        std::optional<std::string> groupName;
        std::optional<std::string> executable;
        Value::Dictionary entitlements;
    };
    // What identifies one version of the file and its directory: a change of any of it means
    // another load.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        long modified = 0, modifiedNanoseconds = 0, changed = 0, changedNanoseconds = 0;
        // Times have a coarse grain; a change of mode or owner is seen by itself.
        mode_t directoryMode = 0;
        uid_t directoryOwner = 0;
        long directoryChanged = 0, directoryChangedNanoseconds = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    // Reads, checks and parses the file; the rules, or nothing with why.
    std::optional<std::vector<Rule>> load(ErrorPtr* error) const;
    static std::optional<std::vector<Rule>> parse(const Value& policy, ErrorPtr* error);
    static bool matches(const Rule& rule, const Peer& peer, std::optional<std::string>& executable);
    std::optional<Stamp> stamp() const;

    const std::filesystem::path mPath;
    mutable std::mutex mMutex;
    std::optional<Stamp> mStamp;
    std::vector<Rule> mRules;
    ErrorPtr mError;
};
