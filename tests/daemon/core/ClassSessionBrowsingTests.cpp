#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CoreTestEnvironment.h"
#include "ManagedSchool.h"
#include "daemon/configuration/FileManagerAdditions.h"
#include "daemon/core/LRNConnectWithoutBeaconAssertionOperation.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNStudentDaemonActivityAssertionOperation.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/orvellakit/product/OVKAssertionRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedNotifyService.h"
#include "tests/platform/orvellakit/InMemoryTransport.h"
#include "support/RequestValidationCases.h"

namespace {

using managedschool::kOrganization;
constexpr std::string_view kEnabled = "com.quillon.orvella.recvbg.enabled";
constexpr std::string_view kDisabled = "com.quillon.orvella.recvbg.disabled";

class ClassSessionBrowsingTest : public CoreTest {
protected:
    static void storeManagedConfiguration(std::optional<std::string> identityCommonName) { managedschool::store(identityCommonName); }
    static void enableAdHoc()
    {
        ASSERT_TRUE(LRNConfigurationManager::sharedManager()->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), Value(true)}}));
    }

    static bool keepAliveFileExists() { return std::filesystem::exists(*FileManagerAdditions::studentIsConnectedKeepAliveFileURL()); }
    // The last of the two background notify names posted.
    static std::string lastBackgroundName()
    {
        const auto names = SimulatedNotifyService::forRoot(DaemonSettings::shared()->root())->postedNames();
        auto it = std::find_if(names.rbegin(), names.rend(), [](const std::string& name) { return name == kEnabled || name == kDisabled; });
        return it == names.rend() ? std::string() : *it;
    }
    std::size_t errorCount(std::string_view text) const
    {
        const auto errors = log->messages(LogLevel::Error);
        return static_cast<std::size_t>(std::count(errors.begin(), errors.end(), std::string(text)));
    }

    std::size_t errorsContaining(std::string_view text) const
    {
        const auto errors = log->messages(LogLevel::Error);
        return static_cast<std::size_t>(
            std::count_if(errors.begin(), errors.end(), [text](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    std::size_t infoCount(std::string_view text) const
    {
        const auto infos = log->messages(LogLevel::Info);
        return static_cast<std::size_t>(
            std::count_if(infos.begin(), infos.end(), [text](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    static std::shared_ptr<GVFControlSessionIdentifier const> session(std::uint32_t group, std::string_view address = "@10.0.0.7")
    {
        return GVFControlSessionIdentifier::fromString(std::string(kOrganization) + ":" + std::to_string(group) + std::string(address));
    }

    // A session of the daemon's server over a transport in memory, with the class recorded for it
    // as the browser records it.
    std::shared_ptr<RLYTaskSession> openSession(const std::shared_ptr<InMemoryTransport>& transport,
                                                const std::shared_ptr<const GVFControlSessionIdentifier>& identifier)
    {
        daemon()->didFindClassSession(*daemon()->sessionBrowser(), identifier, transport);
        transport->handshake();
        const auto replies = transport->sentOfKind(RLYWireMessage::Kind::HandshakeReply);
        return replies.empty() ? nullptr : daemon()->server()->clientSessionWithUUID(*replies.back().sessionUUID);
    }

    static std::shared_ptr<LRNDaemon> daemon() { return LRNDaemon::sharedDaemon(); }
};

struct PolicyCase {
    const char* name;
    bool supervised;
    bool sharedDevice;
    enum Configuration { None, Managed, ManagedWithoutIdentity, ManagedWithLeaderIdentity, AdHoc } configuration;
    bool browses;
    std::vector<std::string> reasons;
    std::string_view backgroundName;
    // The state dump's "Reason": why it does not browse, or, for a device that browses, the one
    // it gives once its browser is stopped by other means.
    std::string_view stateReason;
};

void PrintTo(const PolicyCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrowsePolicyTest : public ClassSessionBrowsingTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(BrowsePolicyTest, TheBrowserTheKeepAliveFileAndTheNotifyNameFollowTheConfiguration)
{
    const PolicyCase& c = GetParam();
    auto profiles = SimulatedTablet::shared()->profileConnection();
    profiles->setSupervised(c.supervised);
    profiles->setSharedDevice(c.sharedDevice);
    if (c.sharedDevice) {
        auto state = users().state();
        state.multiUser = state.sharedMultiUser = true;
        users().setState(state);
    }
    switch (c.configuration) {
    case PolicyCase::None: break;
    case PolicyCase::Managed: storeManagedConfiguration("member: s1"); break;
    case PolicyCase::ManagedWithoutIdentity: storeManagedConfiguration(std::nullopt); break;
    case PolicyCase::ManagedWithLeaderIdentity: storeManagedConfiguration("LEADER: Ms Teacher"); break;
    case PolicyCase::AdHoc: enableAdHoc(); break;
    }

    auto daemon = this->daemon();
    auto browser = daemon->sessionBrowser();
    EXPECT_TRUE(log->contains("Student configuration did change: "));
    EXPECT_EQ(browser->isBrowsing(), c.browses);
    EXPECT_EQ(keepAliveFileExists(), c.browses);
    EXPECT_EQ(log->contains("Starting session browser"), c.browses);
    for (const std::string reason :
         {"learnerd is unconfigured because the device is unsupervised", "learnerd is unconfigured because there are no organizations",
          "learnerd is unconfigured because it can't find it's identitities in the credential store",
          "Leader identity configured on a shared device"}) {
        const bool expected = std::find(c.reasons.begin(), c.reasons.end(), reason) != c.reasons.end();
        EXPECT_EQ(errorCount(reason) > 0, expected) << reason;
    }
    EXPECT_EQ(lastBackgroundName(), c.backgroundName);
    // A device that does not browse has no keep-alive file to remove, which is no failure.
    EXPECT_EQ(errorsContaining("Could not remove the learnerd isConnected keepalive file"), 0u);

    auto manager = LRNConfigurationManager::sharedManager();
    if (c.browses) {
        EXPECT_EQ(browser->organizationUUIDs(), manager->organizationUUIDs());
        std::set<std::string> enrolled;
        for (const auto& group : manager->enrolledControlGroupIdentifiers()) enrolled.insert(group->stringValue());
        EXPECT_EQ(browser->enrolledControlGroupIdentifiers(), enrolled);
        EXPECT_FALSE(browser->allowInvitationSessions());
    } else {
        EXPECT_TRUE(browser->organizationUUIDs().empty());
        EXPECT_TRUE(browser->enrolledControlGroupIdentifiers().empty());
    }
    // The base of the ad-hoc student identifiers goes to the clients, and to the invitations.
    const auto& base = manager->adHocBaseUserIdentifier();
    EXPECT_EQ(daemon->server()->userInfo().has_value(), base.has_value());
    if (base) {
        EXPECT_EQ(daemon->server()->userInfo()->at(std::string(OVKTaskServerBaseStudentIdentifierUserInfoKey)), Value(*base));
    }
    EXPECT_EQ(daemon->invitationSessionManager()->adHocBaseUserIdentifier(), base);

    // The state dump says why the browser is off, and names no reason while it is on.
    EXPECT_EQ(daemon->stateDictionary().contains("Reason"), !c.browses);
    if (c.browses) browser->stopBrowsing();
    const Value::Dictionary state = daemon->stateDictionary();
    EXPECT_EQ(state.at("Browser"), Value("OFF"));
    EXPECT_EQ(state.contains("Reason") ? state.at("Reason") : Value(), Value(std::string(c.stateReason)));
}

const PolicyCase kPolicyCases[] = {
    {"SupervisedWithOrganizationAndIdentity", true, false, PolicyCase::Managed, true, {}, kEnabled, "UNKNOWN"},
    {"SupervisedWithoutIdentity",
     true,
     false,
     PolicyCase::ManagedWithoutIdentity,
     false,
     {"learnerd is unconfigured because it can't find it's identitities in the credential store"},
     kEnabled,
     "NO SSL IDENTITY"},
    {"ManagedButUnsupervised", false, false, PolicyCase::Managed, false, {"learnerd is unconfigured because the device is unsupervised"}, kEnabled,
     "NOT SUPERVISED"},
    {"AdHocOnAnUnsupervisedDevice",
     false,
     false,
     PolicyCase::AdHoc,
     true,
     {},
     kDisabled,
     "NOT CONFIGURED"},
    {"Unconfigured",
     false,
     false,
     PolicyCase::None,
     false,
     {"learnerd is unconfigured because the device is unsupervised", "learnerd is unconfigured because there are no organizations"},
     kDisabled,
     "NOT CONFIGURED"},
    {"TeacherIdentityOnASharedDevice",
     true,
     true,
     PolicyCase::ManagedWithLeaderIdentity,
     false,
     {"Leader identity configured on a shared device"},
     kEnabled,
     "INSTRUCTOR IDENTITY ON SHARED DEVICE"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrowsePolicyTest, ::testing::ValuesIn(kPolicyCases), [](const auto& info) { return info.param.name; });

TEST_F(ClassSessionBrowsingTest, AnUnconfiguredDeviceBrowsesOnlyWhileSomeoneBrowsesForInvitations)
{
    auto daemon = this->daemon();
    auto browser = daemon->sessionBrowser();
    ASSERT_TRUE(LRNConfigurationManager::sharedManager()->hasIdentities());  // the first run made the student's
    EXPECT_FALSE(browser->isBrowsing());

    daemon->startBrowsingForCourseInvitations();
    daemon->startBrowsingForCourseInvitations();
    EXPECT_TRUE(browser->isBrowsing());
    EXPECT_TRUE(browser->allowInvitationSessions());
    EXPECT_TRUE(keepAliveFileExists());
    EXPECT_TRUE(log->contains("INCREMENT invitation browser reference count: 2"));

    daemon->stopBrowsingForCourseInvitations();
    EXPECT_TRUE(browser->isBrowsing());
    EXPECT_TRUE(log->contains("DECREMENT invitation browser reference count: 1"));
    daemon->stopBrowsingForCourseInvitations();
    EXPECT_FALSE(browser->isBrowsing());
    EXPECT_FALSE(keepAliveFileExists());
    EXPECT_EQ(daemon->courseInvitationBrowseReferenceCount(), 0u);

    // A keep-alive file that cannot be removed is still reported.
    daemon->startBrowsingForCourseInvitations();
    ASSERT_TRUE(keepAliveFileExists());
    const auto keepAlive = *FileManagerAdditions::studentIsConnectedKeepAliveFileURL();
    std::filesystem::remove(keepAlive);
    std::filesystem::create_directories(keepAlive / "in the way");
    daemon->stopBrowsingForCourseInvitations();
    EXPECT_EQ(errorsContaining("Could not remove the learnerd isConnected keepalive file: "), 1u);
    std::filesystem::remove_all(keepAlive);

    // One stop too many is logged and leaves the count at zero.
    daemon->stopBrowsingForCourseInvitations();
    EXPECT_EQ(daemon->courseInvitationBrowseReferenceCount(), 0u);
    EXPECT_EQ(errorCount("Stopping an invitation browser that was not started; the count stays at 0"), 1u);
    daemon->startBrowsingForCourseInvitations();
    EXPECT_TRUE(browser->isBrowsing());
    EXPECT_TRUE(log->contains("INCREMENT invitation browser reference count: 1"));
}

TEST_F(ClassSessionBrowsingTest, AnIdleSessionIsJoinedOnlyWhileAnActivityAssertionIsHeld)
{
    auto daemon = this->daemon();
    auto& browser = *daemon->sessionBrowser();
    const auto idle = session(3);
    const std::string notJoining = "Not connecting to " + idle->stringValue() + " because it is idle and the daemon is not active";

    daemon->classSessionDidBecomeConnectable(browser, idle, OVKClassSessionBrowser::kClassSessionFlagIdle);
    EXPECT_EQ(infoCount(notJoining), 1u);
    EXPECT_TRUE(log->contains("Class session became connectable " + idle->stringValue()));

    // A session that is not idle is joined at once.
    daemon->classSessionDidBecomeConnectable(browser, session(4), 0);
    EXPECT_EQ(infoCount("Not connecting"), 1u);

    // Two assertions from two sessions: idle sessions are joined until both are cancelled.
    auto first = std::make_shared<InMemoryTransport>();
    auto second = std::make_shared<InMemoryTransport>("uid 777");
    ASSERT_TRUE(openSession(first, session(3)));
    ASSERT_TRUE(openSession(second, session(4)));
    first->request(1, std::make_shared<OVKStudentDaemonActivityAssertionRequest>());
    second->request(1, std::make_shared<OVKStudentDaemonActivityAssertionRequest>());
    runMainLoop();
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 2u);

    first->deliver(RLYWireMessage::makeCancel(1));
    runMainLoop();
    ASSERT_TRUE(first->endOf(1));
    EXPECT_TRUE(first->endOf(1)->error && first->endOf(1)->error->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 1u);
    daemon->classSessionDidBecomeConnectable(browser, idle, OVKClassSessionBrowser::kClassSessionFlagIdle);
    EXPECT_EQ(infoCount(notJoining), 1u);

    // The session going away cancels its request, and so releases its assertion.
    second->interrupt(RLYErrorWithCodeAndUserInfo(503));
    runMainLoop();
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 0u);
    daemon->classSessionDidBecomeConnectable(browser, idle, OVKClassSessionBrowser::kClassSessionFlagIdle);
    EXPECT_EQ(infoCount(notJoining), 2u);
}

// Makes an assertion operation of each kind for a session of class 3.
template <class Operation, class Request>
std::shared_ptr<Operation> makeAssertion(const std::shared_ptr<const GVFControlSessionIdentifier>& identifier)
{
    auto context = LRNTaskOperationContext::make(identifier, nullptr, std::nullopt, nullptr, "token", false);
    return Operation::make(std::make_shared<Request>(), context, {});
}

TEST_F(ClassSessionBrowsingTest, AnAssertionIsReleasedOnceAndOnlyWhenItWasAcquired)
{
    auto daemon = this->daemon();
    auto browser = daemon->sessionBrowser();
    const auto identifier = session(3);
    auto activity = makeAssertion<LRNStudentDaemonActivityAssertionOperation, OVKStudentDaemonActivityAssertionRequest>(identifier);
    auto beacon = makeAssertion<LRNConnectWithoutBeaconAssertionOperation, OVKConnectWithoutBeaconAssertionRequest>(identifier);
    activity->start();
    beacon->start();
    runMainLoop();
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 1u);
    EXPECT_EQ(browser->connectWithoutBeaconAssertionCount(), 1u);
    EXPECT_TRUE(log->contains(": Acquiring connect without beacon assertion for " + identifier->stringValue()));
    EXPECT_FALSE(activity->isFinished());

    for (int i = 0; i < 2; ++i) {
        activity->cancel();
        beacon->cancel();
        runMainLoop();
    }
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 0u);
    EXPECT_EQ(browser->connectWithoutBeaconAssertionCount(), 0u);
    for (const auto& operation : {std::static_pointer_cast<RLYOperation>(activity), std::static_pointer_cast<RLYOperation>(beacon)}) {
        EXPECT_TRUE(operation->isFinished());
        EXPECT_TRUE(operation->error() && operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    }
    EXPECT_EQ(infoCount(": Releasing connect without beacon assertion for "), 1u);
    EXPECT_FALSE(log->contains("that is not held"));

    // Cancelled after it started but before its body ran: nothing is acquired, nothing released.
    auto early = makeAssertion<LRNStudentDaemonActivityAssertionOperation, OVKStudentDaemonActivityAssertionRequest>(identifier);
    auto earlyBeacon = makeAssertion<LRNConnectWithoutBeaconAssertionOperation, OVKConnectWithoutBeaconAssertionRequest>(identifier);
    early->start();
    earlyBeacon->start();
    early->cancel();
    earlyBeacon->cancel();
    runMainLoop();
    EXPECT_TRUE(early->isFinished());
    EXPECT_TRUE(earlyBeacon->isFinished());
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 0u);
    EXPECT_EQ(browser->connectWithoutBeaconAssertionCount(), 0u);
    EXPECT_FALSE(log->contains("that is not held"));
    EXPECT_FALSE(log->contains("the count stays at 0"));
}

TEST_F(ClassSessionBrowsingTest, AnotherRequestClassIsRefusedByBothAssertionOperations)
{
    const RequestValidationCase cases[] = {
        {"activity assertion given a connect assertion", &LRNStudentDaemonActivityAssertionOperation::validateRequest,
         std::make_shared<OVKConnectWithoutBeaconAssertionRequest>(), "request", OVKErrorDomain},
        {"connect assertion given an activity assertion", &LRNConnectWithoutBeaconAssertionOperation::validateRequest,
         std::make_shared<OVKStudentDaemonActivityAssertionRequest>(), "request", OVKErrorDomain},
    };
    expectRequestValidation(cases);
}

TEST_F(ClassSessionBrowsingTest, ARemovedClassSessionInvalidatesItsSessionsWithProductError6AndNoOthers)
{
    auto daemon = this->daemon();
    auto removedTransport = std::make_shared<InMemoryTransport>();
    auto otherTransport = std::make_shared<InMemoryTransport>("uid 777");
    auto removed = openSession(removedTransport, session(3));
    auto other = openSession(otherTransport, session(3, "@10.0.0.8"));
    ASSERT_TRUE(removed && other);
    EXPECT_TRUE(log->contains("Found class session " + session(3)->stringValue() + ". Transport: "));

    daemon->didRemoveClassSession(*daemon->sessionBrowser(), session(3));

    EXPECT_TRUE(removed->isInvalidated());
    ASSERT_TRUE(removed->invalidationError());
    EXPECT_TRUE(removed->invalidationError()->is(OVKErrorDomain, 6));
    EXPECT_TRUE(removedTransport->toldError && removedTransport->toldError->is(OVKErrorDomain, 6));
    EXPECT_FALSE(other->isInvalidated());
}

TEST_F(ClassSessionBrowsingTest, UsageMetricsAreRecomputedOnceHalfASecondAfterTheLastCall)
{
    auto daemon = this->daemon();
    const auto pending = [&] { return RunLoop::main().pendingPerformCount(daemon.get(), "_recalculateUsageMetrics"); };
    for (int i = 0; i < 3; ++i) {
        daemon->recalculateUsageMetrics();
        clock->advance(0.2);
    }
    EXPECT_EQ(pending(), 1u);
    clock->advance(0.299);
    EXPECT_EQ(pending(), 1u);
    clock->advance(0.001);
    EXPECT_EQ(pending(), 0u);
}

}  // namespace
