#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNDevicePropertyObserver.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/orvellakit/management/GVFConstants.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/PWProfileConnection.h"
#include "platform/services/simulated/SimulatedNotifyService.h"
#include "platform/services/simulated/SimulatedProfileConnection.h"

namespace {

constexpr std::string_view kConfigurationDidChange = "com.quillon.learnerd.configuration.didchange";
// Posted by the test to every session after what it checks: a session's notifications arrive in
// order, so once a session has this one it has everything sent to it before.
constexpr std::string_view kBarrier = "Barrier";

using Heard = std::vector<std::pair<std::string, Value>>;

// A local client of the daemon over its socket: what the settings pane or a test peer would be.
class Client : public RLYTaskClientSessionDelegate {
public:
    void clientSessionDidConnect(RLYTaskClientSession&) override { connected = true; }
    void didReceiveNotification(RLYTaskClientSession&, const std::string& name, const Value::Dictionary& userInfo) override
    {
        if (name == kBarrier)
            ++barriers;
        else
            heard.emplace_back(name, Value(userInfo));
    }
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr&) override {}
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr&) override {}

    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& [name, userInfo] : heard) all.push_back(name);
        return all;
    }
    std::size_t count(std::string_view name) const
    {
        return std::ranges::count_if(heard, [name](const auto& entry) { return entry.first == name; });
    }

    std::shared_ptr<RLYTaskClientSession> session;
    bool connected = false;
    int barriers = 0;
    Heard heard;
};

// An open-ended operation that holds a subscription while it runs.
class SubscriptionStandIn final : public RLYOperation {
public:
    std::string_view className() const override { return "SubscriptionStandIn"; }

protected:
    void main() override {}
};

std::shared_ptr<const GVFControlGroupIdentifier> course(std::uint32_t groupID)
{
    return GVFControlGroupIdentifier::make(UUID::fromString("6A1F7C52-8E33-4F0B-9D51-2C7B8E4A1D90").value(), groupID);
}

class SessionNotificationTest : public CoreTest {
protected:
    SessionNotificationTest()
    {
        // What the program makes before the daemon; then only this user may reach its sessions.
        EXPECT_TRUE(DaemonSettings::shared()->ensureDirectories());
        const std::filesystem::path policyPath = DaemonSettings::shared()->entitlementsPath();
        auto bytes = PropertyList::writeBinary(Value(Value::Dictionary{
            {"Rules", Value(Value::Array{Value(Value::Dictionary{
                          {"UID", Value(std::int64_t(::geteuid()))},
                          {"Entitlements", Value(Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}})}})})}}));
        std::ofstream(policyPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        std::filesystem::permissions(policyPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    ~SessionNotificationTest() override
    {
        for (const auto& client : clients) client->session->invalidate();
    }

    void startDaemon()
    {
        daemon = LRNDaemon::make([](int) {});
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << (error ? error->description() : "");
    }

    // A local client that names the class session it speaks for (none: the managed local class).
    std::shared_ptr<Client> connect(std::optional<std::string> sessionIdentifier,
                                    std::optional<std::string> instructorIdentifier = std::nullopt)
    {
        Value::Dictionary userInfo;
        if (sessionIdentifier) userInfo[std::string(OVKTaskClientSessionIdentifierUserInfoKey)] = Value(*sessionIdentifier);
        if (instructorIdentifier)
            userInfo[std::string(OVKTaskClientInstructorIdentifierUserInfoKey)] = Value(*instructorIdentifier);
        auto client = std::make_shared<Client>();
        client->session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(),
                                                     std::string(RLYWireMessage::kTaskInterface), std::move(userInfo), {});
        client->session->setDelegate(client);
        EXPECT_TRUE(client->session->connect());
        const UUID uuid = client->session->sessionUUID();
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                auto served = daemon->server()->clientSessionWithUUID(uuid);
                return client->connected && served && served->isConnected();
            },
            5.0));
        runMainLoop();  // what the connection set off on later turns
        clients.push_back(client);
        return client;
    }

    std::shared_ptr<RLYTaskSession> servedSession(const Client& client) const
    {
        return daemon->server()->clientSessionWithUUID(client.session->sessionUUID());
    }

    // Waits until every client has heard all that was sent to it so far.
    void settle()
    {
        daemon->server()->postNotificationToAllSessions(std::string(kBarrier), {});
        std::vector<int> awaited;
        for (const auto& client : clients) awaited.push_back(client->barriers + 1);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                for (std::size_t i = 0; i < clients.size(); ++i)
                    if (clients[i]->barriers < awaited[i]) return false;
                return true;
            },
            5.0));
    }

    void forget()
    {
        for (const auto& client : clients) client->heard.clear();
    }

    std::shared_ptr<LRNDaemon> daemon;
    std::vector<std::shared_ptr<Client>> clients;
};

TEST_F(SessionNotificationTest, ABurstOfConfigurationChangesReachesLocalClientsEachTimeAndTheSystemOnceASecondAfterTheLast)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto first = connect(course(1)->stringValue());
    auto second = connect(std::nullopt);
    auto notify = SimulatedNotifyService::forRoot(DaemonSettings::shared()->root());
    const auto systemPosts = [&] { return std::ranges::count(notify->postedNames(), std::string(kConfigurationDidChange)); };
    const auto browserUpdates = [&] {
        return std::ranges::count_if(log->messages(LogLevel::Info),
                                     [](const std::string& message) { return message.starts_with("Student configuration did change: "); });
    };

    const auto atStart = browserUpdates();
    for (int update = 0; update < 3; ++update) {
        if (update > 0) clock->advance(0.2);
        NotificationCenter::defaultCenter()->post(std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName));
    }
    settle();
    for (const auto& client : {first, second}) {
        EXPECT_EQ(client->count(kConfigurationDidChange), 3u);
        EXPECT_EQ(client->heard.front().second, Value(Value::Dictionary{}));
    }

    clock->advance(0.999);
    EXPECT_EQ(systemPosts(), 0);
    EXPECT_EQ(browserUpdates(), atStart);
    clock->advance(0.001);
    EXPECT_EQ(systemPosts(), 1);
    EXPECT_EQ(browserUpdates(), atStart + 1);

    // The usage counters are recomputed once, half a second after the broadcast.
    OVKUsageStatistics::logCourseCount(99);
    clock->advance(0.499);
    EXPECT_EQ(OVKUsageStatistics::counts().at("courseCount"), 99);
    clock->advance(0.001);
    EXPECT_EQ(OVKUsageStatistics::counts().at("courseCount"),
              static_cast<std::int64_t>(LRNConfigurationManager::sharedManager()->visibleGroupEnrollmentRecords().size()));
    EXPECT_EQ(OVKUsageStatistics::counts().at("willAutomaticallyJoinCourses"),
              LRNConfigurationManager::sharedManager()->allowTeacherAssistanceAutomatically() ? 1 : 0);

    clock->advance(5.0);
    settle();
    EXPECT_EQ(systemPosts(), 1);
    EXPECT_EQ(browserUpdates(), atStart + 1);
    EXPECT_EQ(first->count(kConfigurationDidChange), 3u);
}

TEST_F(SessionNotificationTest, ARestrictionsChangeReachesEverySessionAsOnePermissionsChange)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto first = connect(course(1)->stringValue());
    auto second = connect(course(2)->stringValue());
    auto third = connect(std::nullopt);
    // One is away, within its grace time: it hears the change when it comes back.
    auto away = connect(course(3)->stringValue());
    away->session->disconnect();
    away->connected = false;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !servedSession(*away)->isConnected(); }, 5.0));
    forget();

    SimulatedTablet::shared()->profileConnection()->postNotification(PWProfileConnection::kRestrictionsChangedNotification);
    ASSERT_TRUE(away->session->connect());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return away->connected; }, 5.0));
    settle();

    for (const auto& client : {first, second, third, away})
        EXPECT_EQ(client->heard, (Heard{{std::string(OVKStudentPermissionsDidChangeNotificationName), Value(Value::Dictionary{})}}));
}

TEST_F(SessionNotificationTest, EachRecomputesDefaultPermissionsReachEverySessionAsOnePermissionsChange)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto teacher = connect(course(1)->stringValue());
    auto local = connect(std::nullopt);
    forget();

    LRNConfigurationManager::sharedManager()->updateEffectiveConfiguration();
    LRNConfigurationManager::sharedManager()->updateEffectiveConfiguration();
    runMainLoop();  // the pushes, then their notifications
    settle();

    for (const auto& client : {teacher, local})
        EXPECT_EQ(client->count(OVKStudentPermissionsDidChangeNotificationName), 2u);
}

TEST_F(SessionNotificationTest, DevicePropertyChangesReachTheSubscribedSessionsOfTheirClass)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto a1 = connect(course(1)->stringValue());
    auto a2 = connect(course(1)->stringValue() + "@10.0.0.7");
    auto b1 = connect(course(2)->stringValue());
    auto unclassed = connect(std::nullopt);  // the managed local class
    const std::vector<std::pair<std::shared_ptr<Client>, std::vector<std::string>>> subscriptions{
        {a1, {"name", "familyName"}}, {a2, {"volume"}}, {b1, {"name"}}, {unclassed, {"name"}}};
    for (const auto& [client, keys] : subscriptions)
        daemon->registerSubscriptionOperation(std::make_shared<SubscriptionStandIn>(), servedSession(*client), keys);
    auto observer = LRNDevicePropertyObserver::make();

    const struct {
        const char* what;
        std::string key;
        Value value;
        std::shared_ptr<const GVFControlGroupIdentifier> course;
        std::vector<std::shared_ptr<Client>> reached;
    } cases[] = {
        {"a class's change, to that class's subscribers of the key", "name", Value("Ada"), course(1), {a1}},
        {"another key of the same class", "volume", Value(0.5), course(1), {a2}},
        {"a class no session belongs to", "name", Value("Ada"), course(3), {}},
        {"no class: every subscriber of the key", "name", Value("Tabrix"), nullptr, {a1, b1, unclassed}},
        {"an empty value travels as the null object", "familyName", Value(), nullptr, {a1}},
        {"a key nobody subscribed", "batteryLevel", Value(std::int64_t{80}), nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        daemon->didObserveChangeForKey(*observer, c.key, c.value, c.course);
        runMainLoop();
        settle();
        for (const auto& client : clients) {
            const bool reached = std::ranges::find(c.reached, client) != c.reached.end();
            const Heard expected = reached ? Heard{{std::string(GVFDevicePropertiesDidChangeNotificationName),
                                                    Value(Value::Dictionary{{c.key, c.value}})}}
                                           : Heard{};
            EXPECT_EQ(client->heard, expected);
        }
    }
}

TEST_F(SessionNotificationTest, ASessionsContextGoesWithItsLastKeyAndAnotherSubscriptionMakesANewOne)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto client = connect(course(1)->stringValue());
    auto session = servedSession(*client);
    const UUID uuid = session->sessionUUID();
    const auto contextOfSession = [&]() -> std::shared_ptr<LRNDevicePropertySubscriptionContext> {
        const auto& contexts = daemon->subscriptionContextsBySessionUUID();
        auto it = contexts.find(uuid);
        return it == contexts.end() ? nullptr : it->second;
    };
    const auto heardAfterChangeOf = [&](const std::string& key) {
        forget();
        daemon->postDevicePropertyChangedNotification({{key, Value(1)}}, nullptr);
        settle();
        return client->heard.size();
    };

    auto keyless = std::make_shared<SubscriptionStandIn>();  // a subscription that named no key
    auto both = std::make_shared<SubscriptionStandIn>();
    auto nameOnly = std::make_shared<SubscriptionStandIn>();
    daemon->registerSubscriptionOperation(keyless, session, {});
    daemon->registerSubscriptionOperation(both, session, {"name", "volume"});
    daemon->registerSubscriptionOperation(nameOnly, session, {"name"});
    const auto firstContext = contextOfSession();
    ASSERT_TRUE(firstContext);

    both->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    runMainLoop();
    EXPECT_EQ(contextOfSession(), firstContext);
    EXPECT_EQ(heardAfterChangeOf("volume"), 0u);
    EXPECT_EQ(heardAfterChangeOf("name"), 1u);

    nameOnly->endOperationWithResultObject({});
    runMainLoop();
    EXPECT_FALSE(contextOfSession());
    EXPECT_EQ(heardAfterChangeOf("name"), 0u);

    auto again = std::make_shared<SubscriptionStandIn>();
    daemon->registerSubscriptionOperation(again, session, {"volume"});
    const auto secondContext = contextOfSession();
    ASSERT_TRUE(secondContext);
    EXPECT_NE(secondContext, firstContext);

    // The emptied context's last operation ends late: the new context stays.
    keyless->endOperationWithResultObject({});
    runMainLoop();
    EXPECT_EQ(contextOfSession(), secondContext);
    EXPECT_EQ(heardAfterChangeOf("volume"), 1u);
}

TEST_F(SessionNotificationTest, TheSessionsOfALeftClassHearItEachTimeTheActiveClassesChange)
{
    // Class 1 has been left; class 2 has a teacher who names herself.
    auto manager = LRNConfigurationManager::sharedManager();
    ASSERT_TRUE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), Value(true)}}));
    auto teacher = std::make_shared<OVKUser>();
    teacher->userIdentifier = "teacher-2";
    teacher->displayName = "Ms. Okafor";
    for (std::uint32_t group : {1u, 2u}) {
        LRNControlGroupEnrollmentRecord::InstructorsByIdentifier instructors;
        if (group == 2) instructors["teacher-2"] = teacher;
        auto record = LRNControlGroupEnrollmentRecord::make(course(group), "Class " + std::to_string(group), std::nullopt,
                                                            instructors, LRNControlGroupEnrollmentRecord::PersistentIDs{},
                                                            std::make_shared<OVKUser>(), false, false, false);
        ErrorPtr error;
        ASSERT_TRUE(manager->upsertEnrollmentRecord(*record, &error)) << error->description();
    }
    ErrorPtr error;
    ASSERT_TRUE(manager->tombstoneEnrollmentRecordForCourseWithIdentifier(course(1), &error));
    runMainLoop();  // the recomputes' profile-service pushes and their notifications, before any session

    std::vector<Value::Dictionary> announced;
    auto observer = NotificationCenter::defaultCenter()->addObserver(
        std::string(OVKActiveStudentCoursesDidChangeNotificationName), nullptr,
        [&announced](const Notification& notification) { announced.push_back(notification.userInfo()); });

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto left = connect(course(1)->stringValue());
    auto current = connect(course(2)->stringValue(), "teacher-2");
    auto local = connect(std::nullopt);
    const Value::Dictionary unEnrolled{{std::string(OVKStudentEnrollmentStateUserInfoKey), Value(false)}};

    settle();
    // One for each change of the active classes the left class's session was there for: its own
    // class, then class 2 with its teacher. The local client's class is hidden and changes nothing.
    EXPECT_EQ(left->heard, Heard(2, {std::string(OVKStudentDidAssertEnrollmentStateNotificationName), Value(unEnrolled)}));
    EXPECT_TRUE(current->heard.empty());
    EXPECT_TRUE(local->heard.empty());

    // The built-in local class is hidden, so only the two classes and the one named teacher count.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced.back(),
              (Value::Dictionary{{std::string(OVKActiveStudentCourseIdentifierStringsUserInfoKey),
                                  Value(Value::Array{Value(course(1)->stringValue()), Value(course(2)->stringValue())})},
                                 {std::string(OVKActiveInstructorIdentifiersUserInfoKey), Value(Value::Array{Value("teacher-2")})}}));

    // A client that goes away without changing the active classes is not announced.
    forget();
    local->session->invalidate();
    clients.pop_back();
    settle();
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_TRUE(left->heard.empty());

    // One that does change them is.
    current->session->invalidate();
    clients.pop_back();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return announced.size() == 3; }, 5.0));
    EXPECT_EQ(announced.back(),
              (Value::Dictionary{{std::string(OVKActiveStudentCourseIdentifierStringsUserInfoKey),
                                  Value(Value::Array{Value(course(1)->stringValue())})},
                                 {std::string(OVKActiveInstructorIdentifiersUserInfoKey), Value(Value::Array{})}}));
    settle();
    EXPECT_EQ(left->heard, Heard(1, {std::string(OVKStudentDidAssertEnrollmentStateNotificationName), Value(unEnrolled)}));

    // Nothing without a class.
    forget();
    daemon->postUnEnrollmentNotificationWithCourseIdentifier(nullptr);
    settle();
    EXPECT_TRUE(left->heard.empty());
    NotificationCenter::defaultCenter()->removeObserver(observer);
}

}  // namespace
