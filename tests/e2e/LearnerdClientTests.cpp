#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/TemporaryDirectory.h"

extern char** environ;

namespace {

// learnerd as its users start it, with no arguments and its settings in the environment; ended
// with SIGTERM when the test is over.
class RunningLearnerd {
public:
    RunningLearnerd(const TemporaryDirectory& directory, const std::filesystem::path& policy)
    {
        std::vector<std::string> variables{"LEARNERD_ROOT=" + (directory / "root").string(),
                                           "LEARNERD_RUNTIME_DIR=" + (directory / "run").string(),
                                           "LEARNERD_ENTITLEMENTS=" + policy.string()};
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("LEARNERD_")) variables.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = LEARNERD_BINARY;
        char* argv[] = {program.data(), nullptr};

        int pipe[2];
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
        EXPECT_EQ(::posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        mOutput = pipe[0];
    }
    ~RunningLearnerd()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGTERM);
            ::waitpid(mPid, nullptr, 0);
        }
        ::close(mOutput);
    }

    // Reads what it writes to standard error until `text` shows; the deadline is only a guard.
    bool says(std::string_view text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[4096];
        while (output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd descriptor{mOutput, POLLIN, 0};
            if (left <= 0 || ::poll(&descriptor, 1, static_cast<int>(left)) <= 0) return false;
            const ssize_t count = ::read(mOutput, buffer, sizeof buffer);
            if (count <= 0) return false;
            output.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    std::string output;

private:
    pid_t mPid = -1;
    int mOutput = -1;
};

TEST(LearnerdClientTests, TheProgramServesALocalClientOverItsSocket)
{
    ASSERT_TRUE(std::filesystem::exists(LEARNERD_BINARY)) << LEARNERD_BINARY;
    TemporaryDirectory directory;
    const std::filesystem::path policy = directory / "Entitlements.plist";
    const Value rules = Value::Dictionary{
        {"Rules", Value::Array{Value::Dictionary{{"UID", Value(std::int64_t(::geteuid()))},
                                                 {"Entitlements", Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}}}}}}};
    ErrorPtr error;
    ASSERT_TRUE(PropertyListFile::write(policy, rules, AtomicFile::kDefaultPermissions, &error)) << error->description();

    RunningLearnerd learnerd(directory, policy);
    ASSERT_TRUE(learnerd.says("Listening on com.quillon.learnerd")) << learnerd.output;

    auto session = RLYTaskClientSession::make(directory / "run" / "com.quillon.learnerd", std::string(RLYWireMessage::kTaskInterface), {},
                                              {"OVKFetchStudentDaemonStateResultObject"});
    ASSERT_TRUE(session->connect(&error)) << error->description();
    auto empty = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKEmptyRequest>());
    auto state = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKFetchStudentDaemonStateRequest>());
    session->enqueueOperation(empty);
    session->enqueueOperation(state);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return empty->isFinished() && state->isFinished(); }, 20.0)) << learnerd.output;

    EXPECT_EQ(empty->error(), nullptr) << empty->error()->description();
    EXPECT_EQ(empty->resultObject(), Value());
    auto result = state->resultObject().objectAs<OVKFetchStudentDaemonStateResultObject>();
    ASSERT_TRUE(result) << (state->error() ? state->error()->description() : learnerd.output);
    EXPECT_NE(result->stateDescription.find("Browser: OFF"), std::string::npos) << result->stateDescription;
    session->invalidate();
}

}  // namespace
