#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace {

// learnerd as its users start it, with no arguments and its settings in the environment; ended
// with SIGTERM when the test is over (and killed if it does not end).
class RunningLearnerd : public ChildProcess {
public:
    RunningLearnerd(const TemporaryDirectory& directory, const std::filesystem::path& policy)
        : ChildProcess(LEARNERD_BINARY, {},
                       {{"LEARNERD_ROOT", (directory / "root").string()},
                        {"LEARNERD_RUNTIME_DIR", (directory / "run").string()},
                        {"LEARNERD_ENTITLEMENTS", policy.string()}})
    {
    }
    ~RunningLearnerd()
    {
        signal(SIGTERM);
        waitForExit();
    }

    bool says(std::string_view text) { return waitForOutput(text); }
    const std::string& output() const { return standardError; }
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
    ASSERT_TRUE(learnerd.says("Listening on com.quillon.learnerd")) << learnerd.output();

    auto session = RLYTaskClientSession::make(directory / "run" / "com.quillon.learnerd", std::string(RLYWireMessage::kTaskInterface), {},
                                              {"OVKFetchStudentDaemonStateResultObject"});
    ASSERT_TRUE(session->connect(&error)) << error->description();
    auto empty = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKEmptyRequest>());
    auto state = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKFetchStudentDaemonStateRequest>());
    session->enqueueOperation(empty);
    session->enqueueOperation(state);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return empty->isFinished() && state->isFinished(); }, 20.0)) << learnerd.output();

    EXPECT_EQ(empty->error(), nullptr) << empty->error()->description();
    EXPECT_EQ(empty->resultObject(), Value());
    auto result = state->resultObject().objectAs<OVKFetchStudentDaemonStateResultObject>();
    ASSERT_TRUE(result) << (state->error() ? state->error()->description() : learnerd.output());
    EXPECT_NE(result->stateDescription.find("Browser: OFF"), std::string::npos) << result->stateDescription;
    session->invalidate();
}

}  // namespace
