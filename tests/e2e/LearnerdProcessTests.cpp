#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace {

// learnerd on a root and a runtime directory of the test's own.
class LearnerdProcess : public ChildProcess {
public:
    explicit LearnerdProcess(const std::map<std::string, std::string>& environment, std::vector<std::string> arguments = {})
        : ChildProcess(LEARNERD_BINARY, std::move(arguments), environment)
    {
    }
    const std::string& output() const { return standardError; }
};

std::map<std::string, std::string> rootedAt(const TemporaryDirectory& directory, std::string_view root = "root", std::string_view run = "run")
{
    return {{"LEARNERD_ROOT", (directory / root).string()}, {"LEARNERD_RUNTIME_DIR", (directory / run).string()}};
}

bool connectTo(const std::filesystem::path& socketPath)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return connected;
}

// The number of lines of `text`.
std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(LearnerdProcessTests, StartsListensStaysUpAndStopsCleanlyOnSIGTERM)
{
    const struct {
        const char* name;
        int signal;
    } stops[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        TemporaryDirectory directory;
        LearnerdProcess learnerd(rootedAt(directory));
        const std::filesystem::path socket = directory / "run" / "com.quillon.learnerd";

        ASSERT_TRUE(learnerd.waitForOutput("learnerd started; root " + (directory / "root").string() + "; tablet built-in"))
            << learnerd.output();
        ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output();
        EXPECT_TRUE(connectTo(socket));
        EXPECT_TRUE(learnerd.isRunning()) << learnerd.output();

        ASSERT_TRUE(learnerd.signal(stop.signal));
        const std::optional<int> status = learnerd.waitForExit();
        ASSERT_TRUE(status) << learnerd.output();
        EXPECT_TRUE(WIFEXITED(*status)) << learnerd.output();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << learnerd.output();
        EXPECT_NE(learnerd.output().find("learnerd stopping on signal " + std::to_string(stop.signal)), std::string::npos)
            << learnerd.output();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << "the socket it made goes with it";
    }
}

TEST(LearnerdProcessTests, RunsOnATabletDescribedInAFile)
{
    TemporaryDirectory directory;
    directory.writeFile("tablet.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Profile</key>
  <dict>
    <key>Supervised</key><true/>
    <key>SharedDevice</key><false/>
  </dict>
  <key>Applications</key>
  <array>
    <dict><key>BundleIdentifier</key><string>com.example.reader</string></dict>
  </array>
</dict>
</plist>
)");
    auto environment = rootedAt(directory);
    environment["LEARNERD_TABLET"] = (directory / "tablet.plist").string();
    LearnerdProcess learnerd(environment);
    ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output();
    EXPECT_NE(learnerd.output().find("; tablet " + (directory / "tablet.plist").string()), std::string::npos) << learnerd.output();
    EXPECT_TRUE(connectTo(directory / "run" / "com.quillon.learnerd"));

    // A tablet file that is not a property list is refused, and the message names it.
    directory.writeFile("broken.plist", "<plist><dict><key>Profile</key>");
    auto brokenEnvironment = rootedAt(directory, "root2", "run2");
    brokenEnvironment["LEARNERD_TABLET"] = (directory / "broken.plist").string();
    LearnerdProcess refused(brokenEnvironment);
    const std::optional<int> status = refused.waitForExit();
    ASSERT_TRUE(status) << refused.output();
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1) << refused.output();
    EXPECT_NE(refused.output().find("broken.plist"), std::string::npos) << refused.output();
}

TEST(LearnerdProcessTests, RefusesArgumentsAndAnUnusableEnvironment)
{
    TemporaryDirectory directory;
    ASSERT_EQ(::mkdir((directory / "readonly").c_str(), 0500), 0);
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {"an argument", {{"LEARNERD_ROOT", (directory / "root").string()}}, {"--verbose"}, 64, "usage: learnerd"},
        {"a relative root", {{"LEARNERD_ROOT", "relative/root"}}, {}, 1, "learnerd: LEARNERD_ROOT must be an absolute path"},
        {"a missing tablet", {{"LEARNERD_ROOT", (directory / "root").string()}, {"LEARNERD_TABLET", (directory / "none.plist").string()}},
         {}, 1, "learnerd: The tablet file \"" + (directory / "none.plist").string() + "\" cannot be used"},
        {"a root its user cannot write", {{"LEARNERD_ROOT", (directory / "readonly").string()}}, {}, 1,
         "learnerd: The root directory \"" + (directory / "readonly").string() + "\" must be readable, writable and searchable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = c.environment;
        environment["LEARNERD_RUNTIME_DIR"] = (directory / "run").string();
        LearnerdProcess learnerd(environment, c.arguments);
        const std::optional<int> status = learnerd.waitForExit();
        ASSERT_TRUE(status) << learnerd.output();
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << learnerd.output();
        EXPECT_NE(learnerd.output().find(c.says), std::string::npos) << learnerd.output();
        EXPECT_EQ(lineCount(learnerd.output()), 1u) << "one line says why: " << learnerd.output();
        EXPECT_EQ(learnerd.output().find("learnerd started"), std::string::npos) << learnerd.output();
    }
    EXPECT_EQ(directory.entries("readonly"), std::vector<std::string>{}) << "nothing is written into a root that is refused";
}

TEST(LearnerdProcessTests, ASecondDaemonOnTheSameRootOrSocketExitsAtOnceAndTheFirstHearsNothingOfIt)
{
    TemporaryDirectory directory;
    LearnerdProcess first(rootedAt(directory));
    ASSERT_TRUE(first.waitForOutput("Listening on com.quillon.learnerd")) << first.output();
    const std::filesystem::path socket = directory / "run" / "com.quillon.learnerd";
    struct stat before {};
    ASSERT_EQ(::lstat(socket.c_str(), &before), 0);

    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string says;
    } seconds[] = {
        {"the same root", rootedAt(directory, "root", "run-other"),
         "learnerd: Another learnerd is running on the root \"" + (directory / "root").string() + "\" (it holds \"" +
             (directory / "root" / "learnerd.lock").string() + "\")."},
        {"another root, the same socket", rootedAt(directory, "root-other", "run"),
         "learnerd: Could not listen on com.quillon.learnerd at \"" + (directory / "run" / "com.quillon.learnerd").string() +
             "\": Another listener serves " + (directory / "run" / "com.quillon.learnerd").string()},
    };
    for (const auto& second : seconds) {
        SCOPED_TRACE(second.name);
        LearnerdProcess refused(second.environment);
        EXPECT_EQ(refused.exitStatus(), 1) << refused.output();
        EXPECT_NE(refused.output().find(second.says), std::string::npos) << refused.output();
        EXPECT_EQ(refused.output().find("Listening on"), std::string::npos) << refused.output();
    }
    // The first serves on, on its own socket, and nothing reached it.
    struct stat after {};
    ASSERT_EQ(::lstat(socket.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_TRUE(first.isRunning());
    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << first.output();
    EXPECT_EQ(first.output().find("Denying connection"), std::string::npos) << first.output();
}

TEST(LearnerdProcessTests, TwoFirstStartsOnAnEmptyRootMakeOneDaemonAndOneSetOfIdentities)
{
    // The identities one daemon makes on its first start.
    TemporaryDirectory alone;
    {
        LearnerdProcess learnerd(rootedAt(alone));
        ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output();
        learnerd.signal(SIGTERM);
        ASSERT_EQ(learnerd.exitStatus(), 0) << learnerd.output();
    }
    const auto credentials = [](const TemporaryDirectory& directory) {
        std::size_t count = 0;
        const std::filesystem::path store = directory / "root" / "Credentials";
        if (std::filesystem::exists(store))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(store)) count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    const std::size_t one = credentials(alone);

    TemporaryDirectory directory;
    auto a = std::make_unique<LearnerdProcess>(rootedAt(directory, "root", "run-a"));
    auto b = std::make_unique<LearnerdProcess>(rootedAt(directory, "root", "run-b"));
    // Exactly one of them gives way.
    const auto gaveWay = [](LearnerdProcess& learnerd) { return !learnerd.waitForOutput("Listening on") && learnerd.exitStatus() == 1; };
    const bool aGaveWay = gaveWay(*a);
    LearnerdProcess& serving = aGaveWay ? *b : *a;
    if (aGaveWay) {
        ASSERT_TRUE(b->waitForOutput("Listening on")) << b->output();
    } else {
        EXPECT_TRUE(gaveWay(*b)) << b->output();
    }
    EXPECT_NE((aGaveWay ? *a : *b).output().find("Another learnerd is running on the root"), std::string::npos);
    serving.signal(SIGTERM);
    EXPECT_EQ(serving.exitStatus(), 0) << serving.output();
    EXPECT_EQ(credentials(directory), one);
}

TEST(LearnerdProcessTests, ALocaleChangeOfTheTabletEndsTheDaemonWithStatusZero)
{
    TemporaryDirectory directory;
    const auto tablet = [&](std::string_view locale) {
        directory.writeFile("tablet.plist", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>DeviceInformation</key>
  <dict><key>Locale</key><string>)") + std::string(locale) +
                                                "</string></dict>\n</dict>\n</plist>\n");
    };
    tablet("en_US");
    auto environment = rootedAt(directory);
    environment["LEARNERD_TABLET"] = (directory / "tablet.plist").string();
    LearnerdProcess learnerd(environment);
    ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output();

    // The same locale read again changes nothing; a file that cannot be read leaves the locale as it is.
    learnerd.signal(SIGHUP);
    directory.writeFile("tablet.plist", "not a property list");
    learnerd.signal(SIGHUP);
    ASSERT_TRUE(learnerd.waitForOutput("The tablet's locale could not be read again")) << learnerd.output();
    EXPECT_TRUE(learnerd.isRunning());
    EXPECT_TRUE(connectTo(directory / "run" / "com.quillon.learnerd"));

    tablet("fr_FR");
    learnerd.signal(SIGHUP);
    EXPECT_EQ(learnerd.exitStatus(), 0) << learnerd.output();
    EXPECT_NE(learnerd.output().find("learnerd stopping: the user's locale changed"), std::string::npos) << learnerd.output();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(directory / "run" / "com.quillon.learnerd")));
}

// What a run that was killed in the middle of a write left is removed at the next start, and
// logged; nothing else is, and a link is neither followed nor removed.
TEST(LearnerdProcessTests, TheTemporariesOfARunThatEndedMidWriteAreRemovedAtStart)
{
    TemporaryDirectory directory;
    const std::filesystem::path root = directory / "root";
    const std::filesystem::path group = root / "Credentials" / "group";
    std::filesystem::create_directories(group);
    for (const auto& made : {root, root / "Credentials", group}) std::filesystem::permissions(made, std::filesystem::perms::owner_all);
    const std::string id(32, 'a');
    const std::vector<std::filesystem::path> leftovers{root / ".Configuration.plist.Ab12Cd", group / (id + ".key.tmp"),
                                                       group / (id + ".cer.tmp")};
    const std::vector<std::filesystem::path> kept{root / ".keep.me", group / (id + ".key"), group / "notes.tmp"};
    for (const auto& path : leftovers) std::ofstream(path) << "half";
    for (const auto& path : kept) std::ofstream(path) << "whole";
    directory.writeFile("outside", "not the daemon's");
    std::filesystem::create_symlink(directory / "outside", root / ".Linked.plist.Zz99Yy");

    LearnerdProcess learnerd(rootedAt(directory));
    ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output();
    for (const auto& path : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
        EXPECT_NE(learnerd.output().find("Removed " + path.string() + ", left by a run that ended while writing it"), std::string::npos)
            << learnerd.output();
    }
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(root / ".Linked.plist.Zz99Yy"));
    EXPECT_TRUE(std::filesystem::exists(directory / "outside"));
    ASSERT_TRUE(learnerd.signal(SIGTERM));
    EXPECT_TRUE(learnerd.waitForExit());
}

// Every client holds a descriptor: a daemon started with a low soft limit raises it to the hard
// one before it serves anyone.
TEST(LearnerdProcessTests, TheSoftDescriptorLimitIsRaisedToTheHardOneAtStart)
{
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    constexpr rlim_t kLowered = 256;
    if (own.rlim_max <= kLowered) GTEST_SKIP() << "the hard limit (" << own.rlim_max << ") leaves nothing to raise";
    TemporaryDirectory directory;
    std::unique_ptr<LearnerdProcess> learnerd;
    {
        // The child inherits the limits its parent has when it is spawned.
        const rlimit lowered{kLowered, own.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        learnerd = std::make_unique<LearnerdProcess>(rootedAt(directory));
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    }
    ASSERT_TRUE(learnerd->waitForOutput("Listening on com.quillon.learnerd")) << learnerd->output();
    std::ifstream limits("/proc/" + std::to_string(learnerd->pid()) + "/limits");
    std::string line;
    std::optional<std::pair<std::string, std::string>> openFiles;
    while (std::getline(limits, line)) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream fields(line.substr(std::strlen("Max open files")));
        std::string soft, hard;
        fields >> soft >> hard;
        openFiles = std::make_pair(soft, hard);
    }
    ASSERT_TRUE(openFiles) << "no descriptor limit in /proc/" << learnerd->pid() << "/limits";
    EXPECT_EQ(openFiles->first, openFiles->second) << "soft " << openFiles->first << ", hard " << openFiles->second;
    EXPECT_EQ(openFiles->second, own.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(own.rlim_max));
    ASSERT_TRUE(learnerd->signal(SIGTERM));
    EXPECT_EQ(learnerd->exitStatus(), 0) << learnerd->output();
}

}  // namespace
