#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TemporaryDirectory.h"

extern char** environ;

namespace {

// How long a test waits for the program at most. A guard against a hung program, not a pace:
// each wait ends as soon as what it waits for has happened.
constexpr int kGuardMilliseconds = 20000;

// learnerd, started with a root and a runtime directory of the test's own, its standard error read
// back line by line.
class LearnerdProcess {
public:
    LearnerdProcess(const std::map<std::string, std::string>& environment, std::vector<std::string> arguments = {})
    {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text(*entry);
            const auto equals = text.find('=');
            if (equals != std::string_view::npos) variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
        }
        variables.erase("LEARNERD_TABLET");
        variables.erase("LEARNERD_ENTITLEMENTS");
        for (const auto& [name, value] : environment) variables[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        arguments.insert(arguments.begin(), LEARNERD_BINARY);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        int pipe[2];
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
        const int spawned = ::posix_spawn(&mPid, LEARNERD_BINARY, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        mOutput = pipe[0];
        EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    }

    ~LearnerdProcess()
    {
        if (mPid > 0 && !mStatus) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
        if (mOutput >= 0) ::close(mOutput);
    }

    // Reads standard error until a line holds `text`; false when the program ends or the guard
    // passes first.
    bool waitForOutput(std::string_view text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMilliseconds);
        while (output.find(text) == std::string::npos) {
            if (!readSome(deadline)) return false;
        }
        return true;
    }

    // Reads to the end of the output, then reaps the program: its wait status.
    std::optional<int> waitForExit()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMilliseconds);
        while (readSome(deadline)) {
        }
        int status = 0;
        if (::waitpid(mPid, &status, 0) == mPid) mStatus = status;
        return mStatus;
    }

    bool isRunning() const { return ::waitpid(mPid, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return mPid; }

    std::string output;

private:
    bool readSome(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd descriptor{mOutput, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t count = ::read(mOutput, buffer, sizeof buffer);
        if (count <= 0) return false;
        output.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t mPid = -1;
    int mOutput = -1;
    std::optional<int> mStatus;
};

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

TEST(LearnerdProcessTests, StartsListensStaysUpAndStopsCleanlyOnSIGTERM)
{
    TemporaryDirectory directory;
    LearnerdProcess learnerd({{"LEARNERD_ROOT", (directory / "root").string()}, {"LEARNERD_RUNTIME_DIR", (directory / "run").string()}});

    ASSERT_TRUE(learnerd.waitForOutput("learnerd started; root " + (directory / "root").string())) << learnerd.output;
    ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output;
    EXPECT_TRUE(connectTo(directory / "run" / "com.quillon.learnerd"));
    EXPECT_TRUE(learnerd.isRunning()) << learnerd.output;

    ASSERT_EQ(::kill(learnerd.pid(), SIGTERM), 0);
    const std::optional<int> status = learnerd.waitForExit();
    ASSERT_TRUE(status) << learnerd.output;
    EXPECT_TRUE(WIFEXITED(*status)) << learnerd.output;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << learnerd.output;
    EXPECT_NE(learnerd.output.find("learnerd stopping on signal 15"), std::string::npos) << learnerd.output;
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
    LearnerdProcess learnerd({{"LEARNERD_ROOT", (directory / "root").string()},
                              {"LEARNERD_RUNTIME_DIR", (directory / "run").string()},
                              {"LEARNERD_TABLET", (directory / "tablet.plist").string()}});
    ASSERT_TRUE(learnerd.waitForOutput("Listening on com.quillon.learnerd")) << learnerd.output;
    EXPECT_TRUE(connectTo(directory / "run" / "com.quillon.learnerd"));

    // A tablet file that is not a property list is refused, and the message names it.
    directory.writeFile("broken.plist", "<plist><dict><key>Profile</key>");
    LearnerdProcess refused({{"LEARNERD_ROOT", (directory / "root2").string()},
                             {"LEARNERD_RUNTIME_DIR", (directory / "run2").string()},
                             {"LEARNERD_TABLET", (directory / "broken.plist").string()}});
    const std::optional<int> status = refused.waitForExit();
    ASSERT_TRUE(status) << refused.output;
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1) << refused.output;
    EXPECT_NE(refused.output.find("broken.plist"), std::string::npos) << refused.output;
}

TEST(LearnerdProcessTests, RefusesArgumentsAndAnUnusableEnvironment)
{
    TemporaryDirectory directory;
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {"an argument", {{"LEARNERD_ROOT", (directory / "root").string()}}, {"--verbose"}, 64, "usage: learnerd"},
        {"a relative root", {{"LEARNERD_ROOT", "relative/root"}}, {}, 1, "learnerd: "},
        {"a missing tablet", {{"LEARNERD_ROOT", (directory / "root").string()}, {"LEARNERD_TABLET", (directory / "none.plist").string()}},
         {}, 1, "learnerd: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = c.environment;
        environment["LEARNERD_RUNTIME_DIR"] = (directory / "run").string();
        LearnerdProcess learnerd(environment, c.arguments);
        const std::optional<int> status = learnerd.waitForExit();
        ASSERT_TRUE(status) << learnerd.output;
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << learnerd.output;
        EXPECT_NE(learnerd.output.find(c.says), std::string::npos) << learnerd.output;
        EXPECT_EQ(learnerd.output.find("learnerd started"), std::string::npos) << learnerd.output;
    }
}

}  // namespace
