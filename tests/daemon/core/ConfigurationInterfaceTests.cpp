/*
 * Drives the daemon's configuration interface over the socket it listens on: a client session
 * connects, sends a call by name, and the main run loop turns until the reply is in. The tests
 * hold each reply against the shared configuration manager, which lives in the same process, so a
 * call is judged by its answer and by its effect. A parameterized suite pairs each entitlement
 * with the interface it opens and the one it does not, and the last test calls the daemon's
 * methods directly. The order is startDaemon, then open, then call, as a session needs a listening
 * daemon and a call needs a session.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNExclusiveOperationManager.h"
#include "daemon/device/LRNServerResourceCache.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/PWConstants.h"
#include "support/EntitlementPolicy.h"

namespace {

const std::string kOrganization = "6D1C2B3A-4F5E-4A7B-8C9D-0E1F2A3B4C5D";

// Stands for the long-running app lock, which the interface tells by its class name.
class AppLockStandIn final : public RLYOperation {
public:
    // The name is all that counts: while this operation is the exclusive one, the restriction
    // fetch below answers with the app lock identifier, and without it with an empty array.
    std::string_view className() const override { return "LRNAppLockLongRunningOperation"; }

protected:
    void main() override {}
};

// Keeps the daemon and each session that open() makes alive for the whole test, so that TearDown
// can close the sessions even after a fatal assertion has ended the test early.
class ConfigurationInterfaceTest : public CoreTest {
protected:
    // The policy gives this test's user the entitlements named, and the daemon listens.
    void startDaemon(std::initializer_list<std::string_view> entitlements)
    {
        Value::Dictionary granted;
        for (std::string_view entitlement : entitlements) granted.emplace(std::string(entitlement), Value(true));
        // The policy is in place before the daemon listens, so the first connection is already
        // judged by it. The macro is needed because a fatal failure inside a helper returns from
        // that helper only and would let this function go on.
        ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser(granted));
        daemon = LRNDaemon::make([](int) {});
        ErrorPtr error;
        // The streamed description is evaluated only when the assertion fails, so the error is not
        // touched after a successful start.
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
    }
    void TearDown() override
    {
        // Sessions are invalidated first and the loop runs after that, so work the invalidation
        // leaves on the main run loop is done while the fixture's members still exist.
        for (const auto& session : sessions) session->invalidate();
        runMainLoop();
    }

    std::shared_ptr<RLYTaskClientSession> open(std::string_view interface, ErrorPtr* error = nullptr)
    {
        auto session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(interface), {}, {});
        // Stored before connecting, so that TearDown also invalidates a session whose connection
        // failed.
        sessions.push_back(session);
        if (!session->connect(error)) return session;
        // Waiting for either outcome lets a refusal end the wait at once and not after the full
        // five seconds. The session is returned whatever happened, so callers check isConnected()
        // themselves.
        RunLoop::main().runUntil([&] { return session->isConnected() || session->isInvalidated(); }, 5.0);
        return session;
    }

    // The reply's values, or an empty array with the transport's error.
    Value::Array call(RLYTaskClientSession& session, const std::string& name, Value::Array arguments, ErrorPtr* failure = nullptr)
    {
        // The optional tells "no reply yet" from an empty reply: a transport error brings an empty
        // array, which still ends the wait below.
        std::optional<Value::Array> values;
        session.call(name, std::move(arguments), [&](Value::Array reply, ErrorPtr error) {
            values = std::move(reply);
            if (failure) *failure = error;
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return values.has_value(); }, 5.0)) << name;
        return values.value_or(Value::Array{});
    }

    // Replies carry their error last, after any result: {0, null} for the type, {null} for a
    // setter. An empty reply, as after a transport error, gives null here, since back() must not
    // be called on an empty array.
    static ErrorPtr errorIn(const Value::Array& values)
    {
        return values.empty() ? nullptr : values.back().objectAs<Error>();
    }

    // Null until startDaemon has run.
    std::shared_ptr<LRNDaemon> daemon;
    std::vector<std::shared_ptr<RLYTaskClientSession>> sessions;
};

TEST_F(ConfigurationInterfaceTest, EachCallIsAnsweredWithItsResultsOrItsError)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon({"com.quillon.learnerd.configuration"}));
    auto client = open(RLYWireMessage::kConfigurationInterface);
    ASSERT_TRUE(client->isConnected());
    auto manager = LRNConfigurationManager::sharedManager();

    EXPECT_EQ(call(*client, "fetchConfigurationType", {}), (Value::Array{Value(std::int64_t{0}), Value::null()}));

    // Ad hoc, on.
    EXPECT_EQ(call(*client, "setAdHocConfiguration", {Value::Dictionary{{std::string(kOVKAdHocConfigurationEnabledKey), true}}}),
              (Value::Array{Value::null()}));
    EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeAdHoc);
    // The number is written out because it is what a client receives: renumbering the constant
    // would pass the check above and fail here.
    EXPECT_EQ(call(*client, "fetchConfigurationType", {}), (Value::Array{Value(std::int64_t{2}), Value::null()}));
    Value::Array adHoc = call(*client, "fetchAdHocConfiguration", {});
    ASSERT_EQ(adHoc.size(), 2U);
    // Compared with what the manager holds and not with the one-key dictionary sent, so the check
    // does not depend on the manager keeping exactly those keys.
    EXPECT_EQ(adHoc[0], Value(*manager->adHocConfiguration()));
    EXPECT_TRUE(adHoc[1].isNull());

    // Managed: written, read back with its users, and removed again.
    const Value::Dictionary managed{{std::string(kPWEDUOrganizationUUIDKey), kOrganization}};
    // With only an ad hoc configuration set, the answer is an empty dictionary, not null, and no
    // error.
    EXPECT_EQ(call(*client, "fetchConfiguration", {}), (Value::Array{Value(Value::Dictionary{}), Value::null()}));
    EXPECT_EQ(call(*client, "setConfiguration", {managed}), (Value::Array{Value::null()}));
    // No call has turned the ad hoc configuration off, yet the type now reads managed.
    EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeManaged);
    EXPECT_EQ(call(*client, "fetchConfiguration", {}), (Value::Array{Value(*manager->effectiveProfileWarden()), Value::null()}));
    // Null is a valid argument here and means removal. A value that is neither null nor a
    // dictionary is refused as a wrong parameter, as the next test shows.
    EXPECT_EQ(call(*client, "setConfiguration", {Value::null()}), (Value::Array{Value::null()}));
    ErrorPtr notWritten = errorIn(call(*client, "setConfiguration", {Value::null()}));  // nothing left to remove
    ASSERT_TRUE(notWritten);
    EXPECT_TRUE(notWritten->is(OVKErrorDomain, 7));

    EXPECT_EQ(call(*client, "setActiveStudentIdentifier", {"student-7"}), (Value::Array{Value::null()}));
    EXPECT_EQ(manager->activeUserIdentifier(), "student-7");
    EXPECT_TRUE(log->contains("Setting student identifier to student-7"));
    EXPECT_EQ(call(*client, "studentDidAuthenticate", {"Sam"}), (Value::Array{Value::null()}));
    EXPECT_TRUE(log->contains("Authenticated as Sam"));

    // The client types are arbitrary and differ between the two calls: the answer changes with the
    // exclusive operation, not with the type.
    EXPECT_EQ(call(*client, "fetchSetOfActiveRestrictionUUIDsForClientType", {"any type"}),
              (Value::Array{Value(Value::Array{}), Value::null()}));
    LRNExclusiveOperationManager::sharedManager()->setExclusiveOperation(std::make_shared<AppLockStandIn>());
    EXPECT_EQ(call(*client, "fetchSetOfActiveRestrictionUUIDsForClientType", {"another type"}),
              (Value::Array{Value(Value::Array{Value(OVKRestrictionClientAppLockIdentifier)}), Value::null()}));
    LRNExclusiveOperationManager::sharedManager()->setExclusiveOperation(nullptr);

    // The resource cache's own answer, passed on: it refuses what is not https at once.
    Value::Array resource = call(*client, "fetchResourceFromURL", {"file:///etc/passwd"});
    ASSERT_EQ(resource.size(), 2U);
    EXPECT_TRUE(resource[0].isNull());
    ErrorPtr direct;
    // The result is checked without a turn of the run loop in between, so this relies on the cache
    // calling back before it returns.
    LRNServerResourceCache::sharedCache()->fetchResourceFromURL(URL::fromString("file:///etc/passwd"),
                                                                [&](std::optional<Value::Data>, ErrorPtr error) { direct = error; });
    ASSERT_TRUE(errorIn(resource) && direct);
    EXPECT_TRUE(errorIn(resource)->is(direct->domain(), direct->code()));
}

TEST_F(ConfigurationInterfaceTest, CallsWithTheWrongArgumentsOrAnUnknownNameChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon({"com.quillon.learnerd.configuration"}));
    auto client = open(RLYWireMessage::kConfigurationInterface);
    // Taken after the daemon has started, so the comparison at the end is with the state the
    // refused calls found.
    const std::optional<Value::Dictionary> before = LRNConfigurationManager::sharedManager()->adHocConfiguration();
    // Covers a value of the wrong type, a missing argument and a null where a string is needed.
    const struct {
        const char* name;
        Value::Array arguments;
    } refused[] = {
        {"setAdHocConfiguration", {Value(std::int64_t{42})}},
        {"setAdHocConfiguration", {}},
        {"setConfiguration", {"not a dictionary"}},
        {"setActiveStudentIdentifier", {Value(std::int64_t{7})}},
        {"studentDidAuthenticate", {}},
        {"fetchResourceFromURL", {Value::null()}},
        {"fetchSetOfActiveRestrictionUUIDsForClientType", {}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ErrorPtr error = errorIn(call(*client, c.name, c.arguments));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(RLYErrorDomain, kRLYInvalidParameterErrorCode));
        // The error names the request it refuses, so a client can match it to its call.
        EXPECT_EQ(error->userInfo().at(std::string(kRLYErrorRequestNameKey)), Value(c.name));
    }
    // An unknown name gets a code of its own, distinct from that for a known name with bad
    // arguments.
    ErrorPtr unknown = errorIn(call(*client, "deleteEverything", {}));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->is(RLYErrorDomain, kRLYRequestNotServedErrorCode));
    EXPECT_EQ(LRNConfigurationManager::sharedManager()->adHocConfiguration(), before);
    EXPECT_FALSE(LRNConfigurationManager::sharedManager()->activeUserIdentifier());
}

// The entitlement must open the allowed interface and not the refused one. The name ends up in the
// generated test's name, so it must be unique and made of letters, digits or underscores.
struct InterfaceCase {
    const char* name;
    std::string_view entitlement;
    std::string_view allowed;
    std::string_view refused;
};

// A daemon per case: each runs in a process of its own.
class EntitlementTest : public ConfigurationInterfaceTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(EntitlementTest, EachEntitlementGivesItsOwnInterfaceOnly)
{
    const InterfaceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startDaemon({c.entitlement}));

    auto refused = open(c.refused);
    EXPECT_FALSE(refused->isConnected());
    // Work queued on a refused session must end with an error and not stay pending, or its caller
    // would wait forever.
    auto request = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKEmptyRequest>());
    refused->enqueueOperation(request);
    RunLoop::main().runUntil([&] { return request->isFinished(); }, 5.0);
    EXPECT_TRUE(request->isFinished() && request->error());
    ErrorPtr failure;
    // Named calls fail in the same way: the reply is empty and the error arrives through the
    // failure pointer.
    call(*refused, "fetchConfigurationType", {}, &failure);
    EXPECT_TRUE(failure);

    // Opened last, which also shows that the refused connection did not stop the daemon from
    // serving this user.
    auto allowed = open(c.allowed);
    EXPECT_TRUE(allowed->isConnected());
}

// The cases mirror each other, each refusing what the other allows. The first runs as
// Interfaces/EntitlementTest.EachEntitlementGivesItsOwnInterfaceOnly/ConfigurationOnly.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, EntitlementTest,
    ::testing::Values(InterfaceCase{"ConfigurationOnly", "com.quillon.learnerd.configuration", RLYWireMessage::kConfigurationInterface,
                                    RLYWireMessage::kTaskInterface},
                      InterfaceCase{"AccessOnly", "com.quillon.learnerd-access", RLYWireMessage::kTaskInterface,
                                    RLYWireMessage::kConfigurationInterface}),
    [](const ::testing::TestParamInfo<InterfaceCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigurationInterfaceTest, CallsMadeInsideTheDaemonWithoutACompletionStillTakeEffect)
{
    // No entitlement is granted, as these calls reach the daemon directly and not through a
    // connection.
    ASSERT_NO_FATAL_FAILURE(startDaemon({}));
    auto manager = LRNConfigurationManager::sharedManager();
    const auto browserUpdates = [&] {
        return std::ranges::count_if(log->messages(LogLevel::Info),
                                     [](const std::string& message) { return message.starts_with("Student configuration did change: "); });
    };
    // Only the growth of this count is tested, so messages logged while the daemon started do not
    // matter.
    const auto updatesBefore = browserUpdates();

    // The empty braces at the end of each call are the missing completion: the work must be done
    // all the same, with nobody to answer.
    daemon->setActiveStudentIdentifier("student-9", {});
    daemon->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true}}, {});
    daemon->setConfiguration(Value::Dictionary{{std::string(kPWEDUOrganizationUUIDKey), kOrganization}}, {});
    daemon->studentDidAuthenticate(Value("Sam"), {});
    daemon->fetchConfigurationType({});
    daemon->fetchAdHocConfiguration({});
    daemon->fetchConfiguration({});
    daemon->fetchResourceFromURL("http://school.invalid/", {});
    daemon->fetchSetOfActiveRestrictionUUIDsForClientType("any", {});
    EXPECT_FALSE(manager->activeUserIdentifier()) << "answered on a later turn of the main run loop";
    runMainLoop();

    EXPECT_EQ(manager->activeUserIdentifier(), "student-9");
    EXPECT_GT(browserUpdates(), updatesBefore);
    // Both configurations were set, ad hoc first. The type reads managed, while the ad hoc one
    // stays stored beneath it, as the next check shows.
    EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeManaged);
    EXPECT_EQ(manager->storedAdHocConfiguration()->at(std::string(kOVKAdHocConfigurationEnabledKey)), Value(true));
}

}  // namespace
