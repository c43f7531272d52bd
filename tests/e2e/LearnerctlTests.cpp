#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyListFile.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace {

// learnerd and learnerctl on a root of the test's own, this user entitled to task sessions.
class LearnerctlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Value rules = Value::Dictionary{
            {"Rules", Value::Array{Value::Dictionary{{"UID", Value(std::int64_t(::geteuid()))},
                                                     {"Entitlements", Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}}}}}}};
        ErrorPtr error;
        ASSERT_TRUE(PropertyListFile::write(directory / "Entitlements.plist", rules, AtomicFile::kDefaultPermissions, &error))
            << error->description();
    }
    void TearDown() override
    {
        if (!learnerd) return;
        learnerd->signal(SIGTERM);
        learnerd->waitForExit();
    }

    std::map<std::string, std::string> environment() const
    {
        return {{"LEARNERD_ROOT", (directory / "root").string()},
                {"LEARNERD_RUNTIME_DIR", (directory / "run").string()},
                {"LEARNERD_ENTITLEMENTS", (directory / "Entitlements.plist").string()}};
    }
    void startDaemon()
    {
        learnerd = std::make_unique<ChildProcess>(LEARNERD_BINARY, std::vector<std::string>{}, environment());
        ASSERT_TRUE(learnerd->waitForOutput("Listening on com.quillon.learnerd")) << learnerd->standardError;
    }
    std::unique_ptr<ChildProcess> learnerctl(std::vector<std::string> arguments) const
    {
        return std::make_unique<ChildProcess>(LEARNERCTL_BINARY, std::move(arguments), environment());
    }

    TemporaryDirectory directory;
    std::unique_ptr<ChildProcess> learnerd;
};

TEST_F(LearnerctlTest, StatePrintsTheDaemonsStateText)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto state = learnerctl({"state"});
    EXPECT_EQ(state->exitStatus(), 0) << state->standardError;
    EXPECT_EQ(state->standardOutput, "Browser: OFF\nConfiguration: NONE\nReason: NOT CONFIGURED\n");
    EXPECT_EQ(state->standardError, "");
}

TEST_F(LearnerctlTest, ARequestEndsWithItsResultOrItsErrorAndTheStatusSaysWhich)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    directory.writeFile("keys.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>name</string></array></plist>
)");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string printed;  // on standard output for a result, on standard error for an error
    } cases[] = {
        {"the empty request", {"OVKEmptyRequest"}, 0, "no result\n"},
        {"a request with fields of several kinds", {"GVFFetchDevicePropertiesRequest", "propertyKeys:plist=" + (directory / "keys.plist").string()},
         0, "\"name\": \"Student's Tablet\""},
        {"a request the daemon does not serve", {"OVKNothingRequest", "count=3", "label:string=7"}, 1,
         "domain: RLYErrorDomain\ncode: 403\nkRLYErrorRequestNameKey: \"OVKNothingRequest\"\n"},
        // The daemon ends a connection that brings an object it cannot decode.
        {"a field of the wrong kind", {"GVFFetchDevicePropertiesRequest", "propertyKeys=name"}, 69,
         "learnerd did not answer: An object of class GVFFetchDevicePropertiesRequest does not decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = learnerctl(c.arguments);
        EXPECT_EQ(run->exitStatus(), c.status) << run->standardError;
        const std::string& printed = c.status == 0 ? run->standardOutput : run->standardError;
        EXPECT_EQ(c.status == 0 ? run->standardError : run->standardOutput, "");
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

TEST_F(LearnerctlTest, AWrongCommandLineAndAMissingDaemonHaveStatusesOfTheirOwn)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {"nothing to send", {}, 64, "usage: learnerctl"},
        {"a field without a value", {"OVKEmptyRequest", "flag"}, 64, "The field \"flag\" needs a value"},
        {"an unknown kind", {"OVKEmptyRequest", "flag:colour=red"}, 64, "\"colour\" is no kind of value"},
        {"a field given twice", {"OVKEmptyRequest", "a=1", "a=2"}, 64, "is given twice"},
        {"an integer that is none", {"OVKEmptyRequest", "a:integer=1.5"}, 64, "is not an integer"},
        {"no daemon running", {"state"}, 69, "learnerd cannot be reached at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = learnerctl(c.arguments);
        EXPECT_EQ(run->exitStatus(), c.status) << run->standardError;
        EXPECT_NE(run->standardError.find(c.says), std::string::npos) << run->standardError;
        EXPECT_EQ(run->standardOutput, "");
    }
}

}  // namespace
