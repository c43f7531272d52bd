/*
 * Checks which entitlements RLYEntitlementPolicy gives a peer, identified by process, user and
 * group IDs, from the rules of a policy file. The helpers build a property list in memory, write()
 * puts it into a temporary directory, and a policy object made for that path is asked about the
 * running process and sometimes a stranger. Refusals show up as an empty dictionary, in
 * lastError() and as an "admits nobody" line in the log. The later tests keep one policy object
 * while its file changes, so there the order of writes, queries and log counts matters.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/task/RLYEntitlementPolicy.h"
#include "support/TemporaryDirectory.h"

namespace {

using Peer = RLYEntitlementPolicy::Peer;

const Value kGranted(true);

// Uses the effective IDs, as do the rules built in the tests; with the real IDs the two could
// differ in a set-user-ID process.
Peer me()
{
    return {::getpid(), ::geteuid(), ::getegid()};
}

// Nobody this system knows.
Peer stranger()
{
    // Cases that must not match this process use 54321 too, so the tests must not run as that user
    // or group.
    return {1, 54321, 54321};
}

// With no conditions the rule holds only its Entitlements, and such a rule applies to every peer.
Value rule(Value::Dictionary conditions, Value::Dictionary entitlements)
{
    conditions.emplace("Entitlements", Value(std::move(entitlements)));
    return Value(std::move(conditions));
}

Value policy(Value::Array rules)
{
    return Value(Value::Dictionary{{"Rules", Value(std::move(rules))}});
}

// ASSERT_TRUE makes this function return void, and a failure leaves only this function, not the
// test that called it.
void write(const std::filesystem::path& path, const Value& value)
{
    auto bytes = PropertyList::writeBinary(value);
    ASSERT_TRUE(bytes);
    // Removing the old file first gives the new one a fresh mode instead of one set by an earlier
    // chmod. That mode is 0666 less the umask, so 022 gives 0644; a umask that leaves group write
    // on would get the policy refused.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

// Needs the effective user to have an entry in the user database, as getpwuid answers null without
// one. myGroupName() needs the same of the group.
std::string myUserName()
{
    return ::getpwuid(::geteuid())->pw_name;
}

std::string myGroupName()
{
    return ::getgrgid(::getegid())->gr_name;
}

// The /proc link gives the absolute path of the running test binary on Linux, which is the form an
// Executable condition takes.
std::string myExecutable()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(EntitlementPolicy, RulesMatchByUserGroupAndExecutable)
{
    const Value::Dictionary access{{"com.quillon.learnerd-access", kGranted}};
    const std::int64_t uid = ::geteuid();
    const std::int64_t gid = ::getegid();
    struct Case {
        const char* what;
        Value::Dictionary conditions;
        bool matchesMe;
        bool matchesStranger;
    };
    // All conditions of a rule must hold. In "user but another group" this process meets only the
    // UID and the stranger only the GID, so neither is matched. A user name the system does not
    // know matches nobody, yet the policy stays valid.
    const std::vector<Case> cases{
        {"everyone", {}, true, true},
        {"UID", {{"UID", Value(uid)}}, true, false},
        {"other UID", {{"UID", Value(uid + 1)}}, false, false},
        {"user name", {{"User", Value(myUserName())}}, true, false},
        {"unknown user name", {{"User", Value("no-such-user-here")}}, false, false},
        {"GID", {{"GID", Value(gid)}}, true, false},
        {"group name", {{"Group", Value(myGroupName())}}, true, false},
        {"user and group both", {{"UID", Value(uid)}, {"GID", Value(gid)}}, true, false},
        {"user but another group", {{"UID", Value(uid)}, {"GID", Value(std::int64_t(54321))}}, false, false},
        {"executable", {{"UID", Value(uid)}, {"Executable", Value(myExecutable())}}, true, false},
        {"another executable", {{"Executable", Value("/usr/bin/false")}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory root;
        write(root / "policy.plist", policy({rule(c.conditions, access)}));
        RLYEntitlementPolicy entitlements(root / "policy.plist");
        // Wrapping both sides in Value compares whole dictionaries, so an extra entitlement fails
        // the test as much as a lacking one.
        EXPECT_EQ(Value(entitlements.entitlementsForPeer(me())), Value(c.matchesMe ? access : Value::Dictionary{}));
        EXPECT_EQ(Value(entitlements.entitlementsForPeer(stranger())), Value(c.matchesStranger ? access : Value::Dictionary{}));
        // A valid policy that grants a peer nothing is not an error, which sets it apart from a
        // refused one, though both answer with an empty dictionary.
        EXPECT_FALSE(entitlements.lastError());
    }
}

TEST(EntitlementPolicy, LaterRulesOverrideEarlierOnes)
{
    TemporaryDirectory root;
    // Matching rules are merged key by key in file order. The first grants both entitlements, the
    // second sets only the configuration one to false, and the third is for UID 54321 and does not
    // apply. The overridden key stays in the result as false instead of being dropped.
    write(root / "policy.plist",
          policy({rule({}, {{"com.quillon.learnerd-access", Value(true)}, {"com.quillon.learnerd.configuration", Value(true)}}),
                  rule({{"UID", Value(std::int64_t(::geteuid()))}}, {{"com.quillon.learnerd.configuration", Value(false)}}),
                  rule({{"UID", Value(std::int64_t(54321))}}, {{"com.quillon.learnerd-access", Value(false)}})}));
    RLYEntitlementPolicy entitlements(root / "policy.plist");
    EXPECT_EQ(Value(entitlements.entitlementsForPeer(me())),
              Value(Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}, {"com.quillon.learnerd.configuration", Value(false)}}));
}

TEST(EntitlementPolicy, AnXMLPolicyIsReadToo)
{
    TemporaryDirectory root;
    root.writeFile("policy.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Rules</key><array>"
                                   "<dict><key>UID</key><integer>" + std::to_string(::geteuid()) +
                                       "</integer><key>Entitlements</key><dict><key>com.quillon.learnerd-access</key><true/></dict></dict>"
                                       "</array></dict></plist>\n");
    RLYEntitlementPolicy entitlements(root / "policy.plist");
    EXPECT_EQ(Value(entitlements.entitlementsForPeer(me())), Value(Value::Dictionary{{"com.quillon.learnerd-access", kGranted}}));
}

TEST(EntitlementPolicy, AnUntrustedFileAdmitsNobody)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and get the directory
        // as an argument.
        void (*spoil)(const TemporaryDirectory& root);
        // Giving a file to another user takes root, so that case is skipped for other users.
        bool needsRoot;
    };
    const std::vector<Case> cases{
        {"writable by the group", [](const TemporaryDirectory& root) { ::chmod((root / "policy.plist").c_str(), 0664); }, false},
        {"writable by others", [](const TemporaryDirectory& root) { ::chmod((root / "policy.plist").c_str(), 0646); }, false},
        {"in a directory others can write to", [](const TemporaryDirectory& root) { ::chmod(root.path().c_str(), 0777); }, false},
        {"a symbolic link to a good policy",
         [](const TemporaryDirectory& root) {
             // The link leads to the unchanged valid policy, so only the link itself can be the
             // reason for refusal.
             std::filesystem::rename(root / "policy.plist", root / "real.plist");
             std::filesystem::create_symlink(root / "real.plist", root / "policy.plist");
         },
         false},
        {"a FIFO",
         [](const TemporaryDirectory& root) {
             // Opening a FIFO for reading normally blocks until a writer comes, and none does
             // here. A policy that opened it that way would hang the test instead of failing it.
             std::filesystem::remove(root / "policy.plist");
             ::mkfifo((root / "policy.plist").c_str(), 0600);
         },
         false},
        {"owned by another user", [](const TemporaryDirectory& root) { ASSERT_EQ(::chown((root / "policy.plist").c_str(), 54321, 54321), 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        auto log = TestLogSink::install();
        TemporaryDirectory root;
        write(root / "policy.plist", policy({rule({}, {{"com.quillon.learnerd-access", kGranted}})}));
        // Must follow write(), which would replace the file and undo the change.
        c.spoil(root);
        RLYEntitlementPolicy entitlements(root / "policy.plist");
        EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
        // Stops the test here if there is no error, because the next check dereferences it.
        ASSERT_TRUE(entitlements.lastError());
        EXPECT_TRUE(entitlements.lastError()->is(RLYEntitlementPolicy::kErrorDomain, RLYEntitlementPolicy::kErrorUntrusted))
            << entitlements.lastError()->description();
        EXPECT_TRUE(log->contains("admits nobody"));
    }
}

TEST(EntitlementPolicy, AMalformedPolicyAdmitsNobody)
{
    // Valid by itself and granting access to everyone, so wherever it appears below, an empty
    // answer shows that the whole file was refused and not just the faulty part.
    const Value good = rule({}, {{"com.quillon.learnerd-access", kGranted}});
    struct Case {
        const char* what;
        Value contents;
    };
    // Each entry breaks one rule of the format. Some would do little harm if skipped, such as the
    // -1 UID with no entitlements, but one bad rule still makes the whole policy malformed.
    const std::vector<Case> cases{
        {"not a dictionary", Value(Value::Array{good})},
        {"no rules", Value(Value::Dictionary{})},
        {"rules not an array", Value(Value::Dictionary{{"Rules", good}})},
        {"an unknown top-level key", Value(Value::Dictionary{{"Rules", Value(Value::Array{good})}, {"Extra", Value(1)}})},
        // A misspelt condition must not widen a rule to everyone.
        {"a misspelt condition", policy({good, rule({{"Usr", Value("alice")}}, {{"com.quillon.learnerd-access", kGranted}})})},
        {"a negative UID", policy({rule({{"UID", Value(-1)}}, {})})},
        {"a UID as a string", policy({rule({{"UID", Value("0")}}, {})})},
        {"a relative executable", policy({rule({{"Executable", Value("bin/tool")}}, {})})},
        {"no entitlements", policy({Value(Value::Dictionary{{"UID", Value(0)}})})},
        {"a rule that is not a dictionary", policy({Value("everyone")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory root;
        write(root / "policy.plist", c.contents);
        RLYEntitlementPolicy entitlements(root / "policy.plist");
        EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
        ASSERT_TRUE(entitlements.lastError());
        EXPECT_TRUE(entitlements.lastError()->is(RLYEntitlementPolicy::kErrorDomain, RLYEntitlementPolicy::kErrorMalformed))
            << entitlements.lastError()->description();
    }
    TemporaryDirectory root;
    // Bytes that are no property list at all give the same error code as a list of the wrong
    // shape.
    root.writeFile("policy.plist", "this is not a property list");
    RLYEntitlementPolicy entitlements(root / "policy.plist");
    EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
    EXPECT_TRUE(entitlements.lastError()->is(RLYEntitlementPolicy::kErrorDomain, RLYEntitlementPolicy::kErrorMalformed));
}

TEST(EntitlementPolicy, ChangesAreReadAgainAndLoggedOncePerChange)
{
    auto log = TestLogSink::install();
    // Counts over the whole test, so the expected numbers below are running totals: 1 for the
    // absent file, 2 after the chmod, 3 after the removal.
    auto refusals = [&] {
        auto errors = log->messages(LogLevel::Error);
        return std::count_if(errors.begin(), errors.end(), [](const std::string& m) { return m.find("admits nobody") != std::string::npos; });
    };
    TemporaryDirectory root;
    const auto path = root / "policy.plist";
    // Made before the file exists, so an absent policy must not stop construction, and the file
    // must be looked for again on later queries.
    RLYEntitlementPolicy entitlements(path);

    EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
    EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
    EXPECT_TRUE(entitlements.lastError()->is(RLYEntitlementPolicy::kErrorDomain, RLYEntitlementPolicy::kErrorMissing));
    // Two queries, one line: the same refusal is not logged again while the file stays as it is.
    EXPECT_EQ(refusals(), 1);

    write(path, policy({rule({}, {{"com.quillon.learnerd-access", kGranted}})}));
    EXPECT_EQ(Value(entitlements.entitlementsForPeer(me())), Value(Value::Dictionary{{"com.quillon.learnerd-access", kGranted}}));
    // A successful read clears the error left by the earlier refusal.
    EXPECT_FALSE(entitlements.lastError());

    // No wait separates the two writes, so the new contents must be noticed even when both files
    // are made within the same second.
    write(path, policy({rule({}, {{"com.quillon.learnerd.configuration", kGranted}})}));
    EXPECT_EQ(Value(entitlements.entitlementsForPeer(me())), Value(Value::Dictionary{{"com.quillon.learnerd.configuration", kGranted}}));

    // A change of mode alone is a change.
    ::chmod(path.c_str(), 0666);
    EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
    EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
    EXPECT_EQ(refusals(), 2);

    std::filesystem::remove(path);
    EXPECT_TRUE(entitlements.entitlementsForPeer(me()).empty());
    // Being absent was already logged at the start, but the file has been present since, so this
    // counts as a new change.
    EXPECT_EQ(refusals(), 3);
}

// Where no file can change, nothing is examined again: a missing directory is said once, and a
// policy the reader refuses is logged with the reader's own reason.
TEST(EntitlementPolicy, APolicyInAMissingDirectoryIsLoggedOnceAndARefusalSaysWhy)
{
    auto log = TestLogSink::install();
    // Returns the lines themselves rather than a count, since the last one's text is examined
    // below.
    auto refusals = [&] {
        std::vector<std::string> lines;
        for (const std::string& m : log->messages(LogLevel::Error))
            if (m.find("admits nobody") != std::string::npos) lines.push_back(m);
        return lines;
    };
    TemporaryDirectory root;
    RLYEntitlementPolicy missing(root / "absent" / "policy.plist");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(missing.entitlementsForPeer(me()).empty());
    EXPECT_EQ(refusals().size(), 1u);

    // This rule also has no Entitlements, which would make the policy malformed anyway. Finding
    // "010" in the log line therefore shows that the reader's complaint about the number was
    // passed on.
    root.writeFile("policy.plist", "<plist><dict><key>Rules</key><array><dict><key>UID</key><integer>010</integer></dict></array></dict></plist>");
    RLYEntitlementPolicy malformed(root / "policy.plist");
    EXPECT_TRUE(malformed.entitlementsForPeer(me()).empty());
    // The total includes the line from the policy in the absent directory, and the check guards
    // the back() call that follows.
    ASSERT_EQ(refusals().size(), 2u);
    EXPECT_NE(refusals().back().find("\"010\""), std::string::npos) << refusals().back();
}

}  // namespace
