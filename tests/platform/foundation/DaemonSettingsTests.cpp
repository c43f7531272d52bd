/*
 * Checks how daemon paths are derived from environment variables and how the root and runtime
 * directories are created or refused. The fixture clears the relevant variables before each test,
 * and a test then sets just the ones it needs. Tests of the directories bypass the environment:
 * they construct DaemonSettings with paths inside a TemporaryDirectory and call
 * ensureDirectories(). Failures are judged by error domain and code, and often by the text, which
 * has to name the variable or path at fault.
 */
#include "platform/foundation/DaemonSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TemporaryDirectory.h"

namespace {

// Every variable that a test sets must be listed here, or its value would leak into the tests that
// follow in the same process.
constexpr const char* kVariables[] = {"LEARNERD_ROOT", "LEARNERD_RUNTIME_DIR", "LEARNERD_TABLET", "LEARNERD_ENTITLEMENTS",
                                      "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "HOME"};

struct Variable {
    const char* name;
    const char* value;
};

class DaemonSettingsTests : public testing::Test {
protected:
    // Also removes what the surrounding shell has set, such as the real HOME, so results do not
    // depend on who runs the tests.
    void SetUp() override { setEnvironment({}); }

    // Replaces the whole set rather than adding to it: variables not passed end up unset. The
    // environment belongs to the process, so this must not run while another thread reads it.
    static void setEnvironment(std::initializer_list<Variable> variables)
    {
        for (const char* name : kVariables) ::unsetenv(name);
        for (const Variable& variable : variables) ::setenv(variable.name, variable.value, 1);
    }
};

TEST_F(DaemonSettingsTests, EnvironmentGivesPathsOrTheirDefaults)
{
    // The fallback when XDG_RUNTIME_DIR gives no usable path. The user id keeps the directories of
    // different users in the shared /tmp apart.
    const std::string tmpRuntime = "/tmp/learnerd-" + std::to_string(::getuid());
    struct Case {
        const char* name;
        std::initializer_list<Variable> environment;
        const char* root;
        std::string runtime;
        const char* tablet;
        const char* entitlements;
    };
    // A relative XDG directory is skipped in favour of the default, whereas a relative LEARNERD_
    // path is an error, as the next test shows. An explicit path is used as it stands, while a
    // base directory gets "learnerd" appended: "/state" becomes "/state/learnerd". The
    // entitlements default follows the chosen root, so "/srv/root" leads to
    // "/srv/root/Entitlements.plist".
    const Case cases[] = {
        {"home only", {{"HOME", "/home/pupil"}},
         "/home/pupil/.local/state/learnerd", tmpRuntime, "", "/home/pupil/.local/state/learnerd/Entitlements.plist"},
        {"base directories", {{"HOME", "/home/pupil"}, {"XDG_STATE_HOME", "/state"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
         "/state/learnerd", "/run/user/7/learnerd", "", "/state/learnerd/Entitlements.plist"},
        {"relative base directories are ignored", {{"HOME", "/home/pupil"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}},
         "/home/pupil/.local/state/learnerd", tmpRuntime, "", "/home/pupil/.local/state/learnerd/Entitlements.plist"},
        {"empty counts as unset", {{"HOME", "/home/pupil"}, {"LEARNERD_ROOT", ""}, {"LEARNERD_TABLET", ""}},
         "/home/pupil/.local/state/learnerd", tmpRuntime, "", "/home/pupil/.local/state/learnerd/Entitlements.plist"},
        {"explicit", {{"LEARNERD_ROOT", "/srv/root"}, {"LEARNERD_RUNTIME_DIR", "/run/l"}, {"LEARNERD_TABLET", "/t/tablet.plist"},
                      {"LEARNERD_ENTITLEMENTS", "/etc/policy.plist"}},
         "/srv/root", "/run/l", "/t/tablet.plist", "/etc/policy.plist"},
        {"explicit root, default policy", {{"LEARNERD_ROOT", "/srv/root"}},
         "/srv/root", tmpRuntime, "", "/srv/root/Entitlements.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setEnvironment(c.environment);
        ErrorPtr error;
        std::optional<DaemonSettings> settings = DaemonSettings::fromEnvironment(&error);
        ASSERT_TRUE(settings) << error->localizedDescription();
        EXPECT_EQ(settings->root(), c.root);
        EXPECT_EQ(settings->runtimeDirectory(), c.runtime);
        EXPECT_EQ(settings->tabletPath(), c.tablet);
        EXPECT_EQ(settings->entitlementsPath(), c.entitlements);
        // The socket has no variable of its own; it lies directly in the runtime directory.
        EXPECT_EQ(settings->socketPath(), std::filesystem::path(c.runtime) / "com.quillon.learnerd");
    }
}

TEST_F(DaemonSettingsTests, RelativePathIsRefusedNamingTheVariable)
{
    for (const char* name : {"LEARNERD_ROOT", "LEARNERD_RUNTIME_DIR", "LEARNERD_TABLET", "LEARNERD_ENTITLEMENTS"}) {
        SCOPED_TRACE(name);
        // HOME is valid, so the named variable is the only possible cause of the refusal.
        setEnvironment({{"HOME", "/home/pupil"}, {name, "relative/path"}});
        ErrorPtr error;
        EXPECT_FALSE(DaemonSettings::fromEnvironment(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorRelativePath));
        EXPECT_NE(error->localizedDescription().find(name), std::string::npos) << error->localizedDescription();
        EXPECT_NE(error->localizedDescription().find("relative/path"), std::string::npos) << error->localizedDescription();
    }
}

TEST_F(DaemonSettingsTests, MissingHomeIsRefusedWhenARootDefaultIsNeeded)
{
    // Unset, empty and relative are treated alike, since none of them gives an absolute place for
    // the default root. A null entry stands for unset and skips the setenv below.
    for (const char* home : {static_cast<const char*>(nullptr), "", "home"}) {
        SCOPED_TRACE(home ? home : "unset");
        setEnvironment({});
        if (home) ::setenv("HOME", home, 1);
        ErrorPtr error;
        EXPECT_FALSE(DaemonSettings::fromEnvironment(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorNoHome));
    }
}

TEST_F(DaemonSettingsTests, SharedSettingsAreReadOnce)
{
    setEnvironment({{"LEARNERD_ROOT", "/first"}});
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
    ASSERT_NE(settings, nullptr);
    setEnvironment({{"LEARNERD_ROOT", "/second"}});
    // The same pointer comes back although the environment has changed, so settings already handed
    // out stay consistent with later calls.
    EXPECT_EQ(DaemonSettings::shared(), settings);
    EXPECT_EQ(DaemonSettings::shared()->root(), "/first");
}

TEST_F(DaemonSettingsTests, SharedSettingsOfAnInvalidEnvironmentAreAbsentWithTheErrorEachTime)
{
    setEnvironment({{"LEARNERD_ROOT", "relative"}});
    // The second call shows that the failure is reported again, not only to the first caller.
    for (int call = 0; call < 2; ++call) {
        ErrorPtr error;
        EXPECT_EQ(DaemonSettings::shared(&error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorRelativePath));
    }
}

TEST_F(DaemonSettingsTests, EnsureDirectoriesCreatesPrivateDirectories)
{
    TemporaryDirectory temporary;
    // Neither "state" nor "run" exists yet, so the missing parents have to be created as well.
    const DaemonSettings settings(temporary / "state" / "learnerd", temporary / "run" / "learnerd", {}, {});
    ErrorPtr error;
    ASSERT_TRUE(settings.ensureDirectories(&error)) << error->localizedDescription();
    EXPECT_EQ(temporary.modeOf(settings.root()), 0700u);
    EXPECT_EQ(temporary.modeOf(settings.runtimeDirectory()), 0700u);
    EXPECT_TRUE(settings.ensureDirectories(&error)) << "a second start finds them in place";
}

TEST_F(DaemonSettingsTests, RuntimeDirectoryMustLeaveRoomForTheSocketPath)
{
    TemporaryDirectory temporary;
    const std::string suffix = "/com.quillon.learnerd";
    // Tries the longest permitted path and one character more, which pins the limit exactly.
    for (std::size_t socketLength : {DaemonSettings::kMaximumSocketPathLength, DaemonSettings::kMaximumSocketPathLength + 1}) {
        SCOPED_TRACE(socketLength);
        const std::string prefix = temporary.path().string() + "/";
        // Leaves at least one character for the directory name and keeps the unsigned subtraction
        // below from wrapping around.
        ASSERT_LT(prefix.size() + suffix.size(), socketLength);
        // Pads the name to reach the wanted total. With a 30-character prefix, the 21-character
        // suffix and a total of 100, the name is 100 - 30 - 21 = 49 times 'r'.
        const std::filesystem::path runtime = prefix + std::string(socketLength - prefix.size() - suffix.size(), 'r');
        const DaemonSettings settings(temporary / "root", runtime, {}, {});
        ASSERT_EQ(settings.socketPath().string().size(), socketLength);

        ErrorPtr error;
        const bool fits = socketLength <= DaemonSettings::kMaximumSocketPathLength;
        EXPECT_EQ(settings.ensureDirectories(&error), fits);
        // A path that is too long must be refused before the runtime directory is created, leaving
        // nothing behind.
        EXPECT_EQ(std::filesystem::exists(runtime), fits);
        if (!fits) {
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorSocketPathTooLong));
            EXPECT_NE(error->localizedDescription().find(runtime.string()), std::string::npos);
        }
        std::filesystem::remove_all(runtime);
    }
}

TEST_F(DaemonSettingsTests, DirectoryThatOthersCouldWriteOrOwnOrThisUserCannotUseIsRefused)
{
    struct Case {
        const char* name;
        bool root;  // the root directory, else the runtime directory
        mode_t mode;
        bool otherOwner;
        const char* says;
    };
    // The first three cases concern access by others, the last three a mode that denies the owner
    // something. 0500 lacks write permission and 0600 lacks search permission, without which no
    // file inside can be reached.
    const Case cases[] = {
        {"world-writable", false, 0777, false, "writable by nobody else"},
        {"group-writable", false, 0770, false, "writable by nobody else"},
        {"another user's", false, 0700, true, "must belong to this user"},
        {"a root this user cannot write", true, 0500, false, "(its mode is 0500)"},
        {"a root this user cannot search", true, 0600, false, "(its mode is 0600)"},
        {"a runtime directory this user cannot write", false, 0500, false, "readable, writable and searchable by this user"},
    };
    std::vector<std::string> needRoot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory temporary;
        const std::filesystem::path directory = temporary / (c.root ? "root" : "run");
        ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
        // The mode given to mkdir is reduced by the umask, so 0777 might arrive as 0755. chmod
        // sets it exactly.
        ASSERT_EQ(::chmod(directory.c_str(), c.mode), 0);
        // A group of -1 leaves the group unchanged. Without the privilege to give the directory
        // away the case cannot be set up, so it is noted and the loop goes on with the others.
        if (c.otherOwner && ::chown(directory.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
            needRoot.emplace_back(c.name);
            continue;
        }

        ErrorPtr error;
        EXPECT_FALSE(DaemonSettings(temporary / "root", temporary / "run", {}, {}).ensureDirectories(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorDirectoryUnavailable));
        EXPECT_NE(error->localizedDescription().find("\"" + directory.string() + "\""), std::string::npos) << error->localizedDescription();
        EXPECT_NE(error->localizedDescription().find(c.says), std::string::npos) << error->localizedDescription();
        ::chmod(directory.c_str(), 0700);
    }
    // Reached after the other cases have been checked, so a skip here means only that the
    // ownership case did not run.
    if (!needRoot.empty()) GTEST_SKIP() << "Giving a directory to another user needs root; not checked: " << needRoot.front();
}

// Another user may plant a link in the shared /tmp where the runtime directory's fallback lies,
// pointing at a directory of this user's: it is refused, and what it points at is left alone.
TEST_F(DaemonSettingsTests, ADirectoryThatIsALinkIsRefusedAndItsTargetLeftAlone)
{
    for (const bool root : {false, true}) {
        SCOPED_TRACE(root ? "root" : "runtime directory");
        TemporaryDirectory temporary;
        // The target belongs to this user and has mode 0700, so it would pass the owner and mode
        // checks if the link were followed. Only looking at the link itself can lead to the
        // refusal.
        const std::filesystem::path target = temporary / "victim";
        ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
        const std::filesystem::path link = temporary / (root ? "root" : "run");
        std::filesystem::create_directory_symlink(target, link);
        ErrorPtr error;
        EXPECT_FALSE(DaemonSettings(temporary / "root", temporary / "run", {}, {}).ensureDirectories(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorDirectoryUnavailable));
        EXPECT_NE(error->localizedDescription().find("\"" + link.string() + "\" is a symbolic link"), std::string::npos)
            << error->localizedDescription();
        struct stat status {};
        // stat on the target shows that its mode was not changed through the link, and the
        // emptiness check that nothing was created in it.
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(target));
    }
}

TEST_F(DaemonSettingsTests, RootThatCannotBeCreatedIsReported)
{
    TemporaryDirectory temporary;
    // A regular file takes the place of the parent directory, so creating "root" beneath it fails
    // with ENOTDIR. The system's error number is kept in the underlying error, while the outer one
    // carries the settings' own code.
    temporary.writeFile("file", "");
    ErrorPtr error;
    EXPECT_FALSE(DaemonSettings(temporary / "file" / "root", temporary / "run", {}, {}).ensureDirectories(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorDirectoryUnavailable));
    ASSERT_NE(error->underlyingError(), nullptr);
    EXPECT_EQ(error->underlyingError()->code(), ENOTDIR);
}

} // namespace
