/*
 * Turns the policy file into rules and answers which entitlements a peer holds. A look-up first
 * stamps the file and its directory, and opens, checks and parses the file again only when that
 * stamp differs from the last one or could not be taken. Stamp, rules and error are replaced
 * together under one mutex. A policy that fails a check leaves no rules, so a refusal shows as an
 * empty grant. Rules are tested in file order against the peer, using the system's user and group
 * databases and /proc.
 */
#include "platform/orvellakit/task/RLYEntitlementPolicy.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace {

constexpr std::string_view kRulesKey = "Rules";
constexpr std::string_view kUserKey = "User";
constexpr std::string_view kUIDKey = "UID";
constexpr std::string_view kGroupKey = "Group";
constexpr std::string_view kGIDKey = "GID";
constexpr std::string_view kExecutableKey = "Executable";
constexpr std::string_view kEntitlementsKey = "Entitlements";

ErrorPtr policyError(std::int64_t code, std::string description, ErrorPtr underlying = nullptr)
{
    return Error::wrapping(std::string(RLYEntitlementPolicy::kErrorDomain), code, std::move(underlying),
                           {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

// Owned by root or by the user the daemon runs as: nobody else may decide who is admitted.
bool isTrustedOwner(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// The name is copied out because pw_name points into the local buffer. An unknown user, a failed
// look-up and an entry too large for the buffer all give nothing, which callers treat as no match.
std::optional<std::string> userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return std::string(found->pw_name);
}

std::optional<gid_t> groupIdentifier(const std::string& name)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

// The peer's group from the socket, and the groups its user is a member of.
bool isInGroup(uid_t uid, gid_t primary, gid_t group)
{
    // Settled without the user database, so a peer whose user has no entry there can still match
    // by its socket group.
    if (primary == group) return true;
    std::optional<std::string> name = userName(uid);
    if (!name) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the list is too short, getgrouplist returns -1 and sets count to the number needed. For
    // a user in 70 groups the first call fails with count 70, and the second fills 70 entries. A
    // second failure counts as not being a member.
    if (::getgrouplist(name->c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(name->c_str(), primary, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The executable of a running process. The process identifier is the one the socket gave when the
// client connected; if that process has exited since and its identifier has been reused, this
// names another program. The look-up happens while the client's connection is being accepted,
// which keeps that window short, but a policy should not rely on executables where that matters.
std::optional<std::string> executableOfProcess(pid_t pid)
{
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buffer(4096);
    ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
    // may hold a truncated path and is treated as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) == buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Accepts 0 to 4294967294 for both user and group identifiers. The range is checked before the
// callers narrow the number, since -1 would otherwise turn into the largest identifier in the
// cast.
std::optional<std::int64_t> identifierValue(const Value& value)
{
    std::optional<std::int64_t> number = value.integer();
    // The largest value is (uid_t)-1, which means "no user" to the system.
    if (!number || *number < 0 || *number >= std::int64_t(std::numeric_limits<uid_t>::max())) return std::nullopt;
    return number;
}

}  // namespace

RLYEntitlementPolicy::RLYEntitlementPolicy(std::filesystem::path path) : mPath(std::move(path)) {}

ErrorPtr RLYEntitlementPolicy::lastError() const
{
    std::lock_guard lock(mMutex);
    return mError;
}

Value::Dictionary RLYEntitlementPolicy::entitlementsForPeer(const Peer& peer)
{
    // Held for the whole look-up, including file reading and name look-ups, so that another thread
    // cannot replace mRules while they are being walked. Concurrent look-ups wait for one another.
    std::lock_guard lock(mMutex);
    std::optional<Stamp> now = stamp();
    // The first look-up finds mStamp empty and so loads. A stamp that could not be taken forces a
    // load each time, because there is nothing to compare.
    if (!now || now != mStamp) {
        ErrorPtr error;
        std::optional<std::vector<Rule>> rules = load(&error);
        // The stamp was taken before the load. If the file changes between the two, the next
        // look-up sees a different stamp and reads it again; stamping afterwards could hide that
        // change.
        mStamp = now;
        // A failed load clears the earlier rules instead of keeping them, so a policy that becomes
        // untrusted stops granting at once.
        mRules = rules ? std::move(*rules) : std::vector<Rule>{};
        mError = rules ? nullptr : error;
        if (mError) {
            // With the reader's own reason (which key, which line).
            std::string why = mError->localizedDescription();
            for (ErrorPtr cause = mError->underlyingError(); cause; cause = cause->underlyingError())
                why += ": " + cause->localizedDescription();
            Log::general().error("Entitlement policy %{public}@ admits nobody: %{public}@", mPath.string(), why);
        }
    }
    Value::Dictionary granted;
    std::optional<std::string> executable;
    for (const Rule& rule : mRules) {
        if (!matches(rule, peer, executable)) continue;
        // A later value replaces the earlier one whole; arrays and dictionaries under the same
        // name are not merged.
        for (const auto& [name, value] : rule.entitlements) granted.insert_or_assign(name, value);
    }
    return granted;
}

// Conditions are combined with "and", and one that is absent is not tested. A rule with User and
// GID needs both to hold, while a rule with only Entitlements matches every peer.
bool RLYEntitlementPolicy::matches(const Rule& rule, const Peer& peer, std::optional<std::string>& executable)
{
    if (rule.userIdentifier && *rule.userIdentifier != peer.userIdentifier) return false;
    // An unknown user gives an empty optional, which differs from any name in the rule.
    if (rule.userName && userName(peer.userIdentifier) != rule.userName) return false;
    if (rule.groupIdentifier && !isInGroup(peer.userIdentifier, peer.groupIdentifier, *rule.groupIdentifier)) return false;
    if (rule.groupName) {
        // The name is resolved at each look-up, so a change in the group database counts without a
        // reload of the policy. A group that does not exist matches nobody.
        std::optional<gid_t> group = groupIdentifier(*rule.groupName);
        if (!group || !isInGroup(peer.userIdentifier, peer.groupIdentifier, *group)) return false;
    }
    if (rule.executable) {
        // Read only where a rule asks for it, once per look-up.
        if (!executable) executable = executableOfProcess(peer.processIdentifier).value_or(std::string());
        // A failed look-up is kept as an empty string. That stops later rules from trying again,
        // and it cannot match because parse() accepts only absolute paths.
        if (*executable != *rule.executable) return false;
    }
    return true;
}

std::optional<RLYEntitlementPolicy::Stamp> RLYEntitlementPolicy::stamp() const
{
    Stamp stamp;
    struct stat directory {};
    // The path is made before the call and errno read right after it: freeing a temporary path
    // in between may change errno.
    const std::filesystem::path directoryPath = mPath.parent_path();
    if (::stat(directoryPath.c_str(), &directory) != 0) {
        const int code = errno;
        // A missing directory is a state like any other (its policy admits nobody, said once);
        // only a directory that cannot be examined is looked at again every time.
        if (code == ENOENT || code == ENOTDIR) return stamp;
        return std::nullopt;
    }
    // load() also judges the directory's owner and mode, so a change there has to cause a reload
    // even when the file is untouched. Adding or removing another entry moves the directory's
    // change time too, and costs one extra read.
    stamp.directoryMode = directory.st_mode;
    stamp.directoryOwner = directory.st_uid;
    stamp.directoryChanged = directory.st_ctim.tv_sec;
    stamp.directoryChangedNanoseconds = directory.st_ctim.tv_nsec;
    struct stat file {};
    // lstat describes a symbolic link itself instead of its target, in keeping with load(), which
    // refuses to follow one.
    if (::lstat(mPath.c_str(), &file) != 0) {
        if (errno != ENOENT) return std::nullopt;
        return stamp;
    }
    stamp.exists = true;
    stamp.device = file.st_dev;
    stamp.inode = file.st_ino;
    stamp.size = file.st_size;
    stamp.mode = file.st_mode;
    stamp.owner = file.st_uid;
    stamp.modified = file.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = file.st_mtim.tv_nsec;
    // A change of owner or mode moves the change time.
    stamp.changed = file.st_ctim.tv_sec;
    stamp.changedNanoseconds = file.st_ctim.tv_nsec;
    return stamp;
}

// Checks run from the open descriptor outwards: kind, owner and mode of the file, then its
// directory, then the size, and only then the content. Each failure sets an error and returns
// nothing.
std::optional<std::vector<RLYEntitlementPolicy::Rule>> RLYEntitlementPolicy::load(ErrorPtr* error) const
{
    const std::string path = mPath.string();
    // Non-blocking, so that a FIFO put in its place cannot hold the listener up.
    int fd = ::open(mPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) setError(error, policyError(kErrorMissing, "There is no policy at " + path));
        else if (code == ELOOP) setError(error, policyError(kErrorUntrusted, path + " is a symbolic link"));
        else setError(error, policyError(kErrorUnreadable, path + " cannot be opened: " + std::strerror(code)));
        return std::nullopt;
    }
    // Closes the descriptor on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat file {};
    // Examines the opened file instead of the path, so the checks apply to the same file that is
    // read below, even if the path is replaced meanwhile.
    if (::fstat(fd, &file) != 0) {
        setError(error, policyError(kErrorUnreadable, path + " cannot be examined: " + std::strerror(errno)));
        return std::nullopt;
    }
    if (!S_ISREG(file.st_mode)) {
        setError(error, policyError(kErrorUntrusted, path + " is not a regular file"));
        return std::nullopt;
    }
    if (!isTrustedOwner(file.st_uid)) {
        setError(error, policyError(kErrorUntrusted, path + " is owned by user " + std::to_string(file.st_uid) +
                                                         ", neither root nor the daemon's user"));
        return std::nullopt;
    }
    if (file.st_mode & (S_IWGRP | S_IWOTH)) {
        setError(error, policyError(kErrorUntrusted, path + " is writable by others than its owner"));
        return std::nullopt;
    }
    struct stat directory {};
    const std::string directoryPath = mPath.parent_path().string();
    // Whoever can write to the directory could put another file in the policy's place, whatever
    // the file's own permissions are.
    if (::stat(directoryPath.c_str(), &directory) != 0 || !isTrustedOwner(directory.st_uid) ||
        (directory.st_mode & (S_IWGRP | S_IWOTH))) {
        setError(error, policyError(kErrorUntrusted, "The directory " + directoryPath +
                                                         " is not owned by root or the daemon's user, or others can write to it"));
        return std::nullopt;
    }
    if (file.st_size > static_cast<off_t>(kMaximumFileSize)) {
        setError(error, policyError(kErrorMalformed, path + " is larger than " + std::to_string(kMaximumFileSize) + " bytes"));
        return std::nullopt;
    }

    // One byte more than the reported size. A file of exactly 1048576 bytes that grows after fstat
    // can fill 1048577 bytes, which the check after the loop refuses.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.st_size) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        // A read cut short by a signal is repeated; a short read simply continues from where it
        // stopped.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            setError(error, policyError(kErrorUnreadable, path + " cannot be read: " + std::strerror(errno)));
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > kMaximumFileSize) {
        setError(error, policyError(kErrorMalformed, path + " is larger than " + std::to_string(kMaximumFileSize) + " bytes"));
        return std::nullopt;
    }
    // Drops the spare byte, and the rest of the buffer if the file shrank, so the reader sees only
    // what was read.
    bytes.resize(filled);
    ErrorPtr readError;
    std::optional<Value> policy = PropertyList::read(bytes, &readError);
    if (!policy) {
        setError(error, policyError(kErrorMalformed, path + " is not a property list", readError));
        return std::nullopt;
    }
    ErrorPtr parseError;
    auto rules = parse(*policy, &parseError);
    if (!rules) setError(error, policyError(kErrorMalformed, path + ": " + parseError->localizedDescription()));
    return rules;
}

// All or nothing: one bad rule refuses the whole policy, because leaving out a rule or a condition
// could change who is granted what.
std::optional<std::vector<RLYEntitlementPolicy::Rule>> RLYEntitlementPolicy::parse(const Value& policy, ErrorPtr* error)
{
    auto refuse = [&](std::string why) {
        setError(error, policyError(kErrorMalformed, std::move(why)));
        return std::nullopt;
    };
    const Value::Dictionary* top = policy.dictionary();
    if (!top) return refuse("the policy is not a dictionary");
    for (const auto& [key, value] : *top)
        if (key != kRulesKey) return refuse("the policy has the unknown key \"" + key + "\"");
    const Value* rulesValue = policy.find(kRulesKey);
    if (!rulesValue || !rulesValue->array()) return refuse("the policy has no \"Rules\" array");

    std::vector<Rule> rules;
    std::size_t index = 0;
    for (const Value& ruleValue : *rulesValue->array()) {
        // Rules are numbered from zero in messages, so the first one is "rule 0".
        const std::string where = "rule " + std::to_string(index++);
        const Value::Dictionary* fields = ruleValue.dictionary();
        if (!fields) return refuse(where + " is not a dictionary");
        Rule rule;
        // A misspelt condition would otherwise widen the rule to everyone, so unknown keys refuse
        // the whole policy.
        for (const auto& [key, value] : *fields) {
            // Each branch tests the key and its value together. A known key with an unfit value,
            // such as an empty User or a relative Executable, falls through to the "wrong kind"
            // refusal.
            if (key == kUserKey && value.string() && !value.string()->empty()) rule.userName = *value.string();
            else if (key == kUIDKey && identifierValue(value)) rule.userIdentifier = static_cast<uid_t>(*identifierValue(value));
            else if (key == kGroupKey && value.string() && !value.string()->empty()) rule.groupName = *value.string();
            else if (key == kGIDKey && identifierValue(value)) rule.groupIdentifier = static_cast<gid_t>(*identifierValue(value));
            else if (key == kExecutableKey && value.string() && std::filesystem::path(*value.string()).is_absolute())
                rule.executable = *value.string();
            else if (key == kEntitlementsKey && value.dictionary()) rule.entitlements = *value.dictionary();
            else if (key == kUserKey || key == kUIDKey || key == kGroupKey || key == kGIDKey || key == kExecutableKey ||
                     key == kEntitlementsKey)
                return refuse(where + " has a \"" + key + "\" of the wrong kind: " + value.description());
            else
                return refuse(where + " has the unknown key \"" + key + "\"");
        }
        // The dictionary may be empty, but the key has to be there.
        if (!fields->contains(kEntitlementsKey)) return refuse(where + " has no \"Entitlements\" dictionary");
        rules.push_back(std::move(rule));
    }
    return rules;
}
