/*
 * Follows the daemon object through its life: what making it sets up, what start-up clears in the
 * background, how it answers system events, and how it closes its socket when it goes. The fixture
 * replaces the process exit with a list of statuses, so a test can see that an exit was asked for
 * and carry on. Work left for the main loop happens when a test runs that loop, and delays pass
 * when it advances the clock; the order of these two steps is therefore part of what many tests
 * check. Simulated system services supply the events and record what the daemon did to them.
 */
#include "daemon/core/LRNDaemon.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/core/LRNDevice.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/management/GVFConstants.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "tests/platform/orvellakit/InMemoryTransport.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedNotifyService.h"
#include "support/EntitlementPolicy.h"

namespace {

// Stays open: what a subscription request's operation does while it holds its keys.
class OpenTestOperation final : public RLYOperation {
public:
    std::string_view className() const override { return "OpenTestOperation"; }

protected:
    void main() override {}
};

class LRNDaemonTest : public CoreTest {
protected:
    // The handler writes into this fixture, so a daemon must not outlive it; the tests keep theirs
    // in local variables.
    std::shared_ptr<LRNDaemon> makeDaemon()
    {
        return LRNDaemon::make([this](int status) { exitStatuses.push_back(status); });
    }

    static std::optional<Value::Dictionary> dumpState()
    {
        // The outer optional tells whether the callback came at all, the inner one whether there
        // was a state to give. A callback without a state is a valid answer, as after the daemon
        // has gone, whereas a missing callback fails the expectation below. The callback writes to
        // this local, so it has to arrive during the run of the main loop.
        std::optional<std::optional<Value::Dictionary>> dumped;
        Log::dumpState(LRNDaemon::kStateHandlerTitle, [&](std::optional<Value::Dictionary> state) { dumped = std::move(state); });
        runMainLoop();
        EXPECT_TRUE(dumped.has_value());
        return dumped.value_or(std::nullopt);
    }

    // A client session of the daemon's server, in whatever state: the user switch counts them all.
    static std::shared_ptr<RLYTaskSession> addSession(const LRNDaemon& daemon)
    {
        return RLYTaskSession::make(daemon.server(), nullptr, {});
    }

    // Stays empty as long as no daemon has asked for the process to end.
    std::vector<int> exitStatuses;
};

TEST_F(LRNDaemonTest, AMadeDaemonIsWiredButDoesNotListenYet)
{
    auto daemon = makeDaemon();
    auto settings = DaemonSettings::shared();
    ASSERT_TRUE(settings);

    const std::filesystem::path temporary = settings->root() / "tmp" / "com.quillon.learnerd";
    const char* temporaryVariable = std::getenv("TMPDIR");
    // Must stop the test on null, because the next line builds a string from the pointer.
    ASSERT_NE(temporaryVariable, nullptr);
    EXPECT_EQ(std::string(temporaryVariable), temporary.string());
    struct stat status {};
    ASSERT_EQ(::stat(temporary.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type bits from st_mode and leaves the permissions: the owner has
    // full access, group and others none.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    EXPECT_EQ(UserDefaults::standardDefaults()->doubleValue("DisconnectedSessionTimeout"), 10.0);
    EXPECT_EQ(users().simulateUserSwitch(), 1u);
    // symlink_status looks at the path itself without following it, so even a dangling link would
    // count as something left at the socket's place.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(settings->socketPath())));
    EXPECT_FALSE(log->contains("Failed to set user tmp directory suffix"));
}

TEST_F(LRNDaemonTest, ATemporaryDirectoryThatCannotBeMadeIsLoggedAndStartUpGoesOn)
{
    // A plain file where a parent directory is needed makes creating anything beneath it fail with
    // "Not a directory". It has to be there before the daemon is made, since making it is what
    // creates the directory.
    root.writeFile("root/tmp", "a file where the directory should be");

    auto daemon = makeDaemon();

    EXPECT_TRUE(log->contains("Failed to set user tmp directory suffix: Not a directory"));
    // contains() is given no level, so the error messages are searched as well, for the whole
    // text.
    const auto errors = log->messages(LogLevel::Error);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to set user tmp directory suffix: Not a directory"), errors.end());
    // The registered default and the state handler show that the rest of the set-up still ran
    // after the failure.
    EXPECT_EQ(UserDefaults::standardDefaults()->doubleValue("DisconnectedSessionTimeout"), 10.0);
    EXPECT_TRUE(dumpState().has_value());
}

TEST_F(LRNDaemonTest, TheStartUpCleanUpRunsInTheBackgroundAndClearsWhatAnEarlierRunLeft)
{
    auto tablet = SimulatedTablet::shared();
    auto profiles = tablet->profileConnection();
    const Value::Dictionary appLock{
        {std::string(PWIntersectionKey),
         Value(Value::Dictionary{{std::string(PWFeatureAppLockBundleIDs),
                                  Value(Value::Dictionary{{std::string(PWIntersectionValuesKey), Value(Value::Array{Value("com.example.notes")})}})}})}};
    // The order matters: the app installed in the second round is never removed, so the round
    // without it has to come first.
    for (const bool teacherAppInstalled : {false, true}) {
        SCOPED_TRACE(teacherAppInstalled ? "teacher app installed" : "no teacher app");
        if (teacherAppInstalled) tablet->applicationRegistry()->finishInstallingApplications({"com.quillon.orvella"});
        // What an earlier run left: the teacher's lock screen up, the device locked to an app.
        tablet->lockScreenPluginService()->enableBundle("OrvellaLockScreen", std::nullopt);
        ASSERT_TRUE(profiles->applyRestrictionDictionary(appLock, OVKRestrictionClientAppLockIdentifier,
                                                         OVKRestrictionClientAppLockIdentifier, nullptr, nullptr, nullptr));
        // The profile list's posts only: start-up also posts whether the device receives in the background.
        const auto profileListPosts = [&] {
            const auto names = tablet->notifyService()->postedNames();
            return std::count(names.begin(), names.end(), PWProfileListChangedNotification);
        };
        // Taken after the set-up above, so that a post caused by applying the restriction is not
        // counted as the clean-up's.
        const auto postsBefore = profileListPosts();

        auto daemon = makeDaemon();
        EXPECT_EQ(tablet->lockScreenPluginService()->loadedBundles().size(), 1u);  // not done in the constructor
        runMainLoop();

        EXPECT_TRUE(tablet->lockScreenPluginService()->loadedBundles().empty());
        EXPECT_FALSE(profiles->clientRestrictionsForClientUUID(OVKRestrictionClientAppLockIdentifier));
        // The whole clean-up makes one post, whether or not the teacher app is installed.
        EXPECT_EQ(profileListPosts(), postsBefore + 1);
        // The instructor role follows the presence of the teacher app, so it is off in the first
        // round and on in the second.
        EXPECT_EQ(profiles->instructorRoleEnabled(), teacherAppInstalled);
    }
}

TEST_F(LRNDaemonTest, TheStateDumpOfAnUnconfiguredDeviceAndItsHandlerHoldTheDaemonWeakly)
{
    auto daemon = makeDaemon();
    const Value::Dictionary expected{{"Configuration", Value("NONE")}, {"Browser", Value("OFF")}, {"Reason", Value("NOT CONFIGURED")}};
    // The dictionary is checked twice, once from the daemon directly and once through the
    // registered handler, which must pass it on unchanged.
    EXPECT_EQ(daemon->stateDictionary(), expected);
    EXPECT_EQ(dumpState(), expected);

    // If the handler held a strong reference, the daemon would survive the reset below and the
    // weak pointer would not expire.
    std::weak_ptr<LRNDaemon> weak = daemon;
    daemon.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(dumpState(), std::nullopt);  // the daemon took its handler with it
}

TEST_F(LRNDaemonTest, TheStateDumpNamesTheConfigurationTheDeviceRunsIn)
{
    auto daemon = makeDaemon();
    auto manager = LRNConfigurationManager::sharedManager();
    // The cases build on one another and must keep their order. Ad-hoc is switched on in the
    // second and never off, the profile in the third takes precedence over it, and removing the
    // profile in the fourth lets the ad-hoc configuration show again.
    const struct {
        const char* name;
        // Returns void because ASSERT_TRUE needs that. A failed assertion leaves just the lambda,
        // so the checks on the state still run.
        std::function<void()> configure;
        const char* configuration;
    } cases[] = {
        {"none", [] {}, "NONE"},
        {"ad-hoc", [&] { ASSERT_TRUE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), Value(true)}})); },
         "ADHOC"},
        {"managed",
         [&] {
             ASSERT_TRUE(manager->setProfileConfiguration(
                 Value::Dictionary{{std::string(kPWEDUOrganizationUUIDKey), Value("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF")}}));
         },
         "MANAGED"},
        {"managed removed, ad-hoc again", [&] { manager->setProfileConfiguration(std::nullopt); }, "ADHOC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.configure();
        const Value::Dictionary state = daemon->stateDictionary();
        EXPECT_EQ(state.at("Configuration"), Value(c.configuration));
        EXPECT_EQ(state.at("Browser"), Value("OFF"));
        EXPECT_TRUE(state.contains("Reason"));
    }
}

TEST_F(LRNDaemonTest, ALocaleChangeEndsTheProcessWithStatusZeroEvenWithSessions)
{
    auto daemon = makeDaemon();
    auto session = addSession(*daemon);
    ErrorPtr error;
    ASSERT_TRUE(DaemonSettings::shared()->ensureDirectories(&error)) << error->description();
    ASSERT_TRUE(daemon->startListening(&error)) << error->description();
    const std::filesystem::path socket = DaemonSettings::shared()->socketPath();
    // Proves that the socket file was there, without which its absence at the end would say
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(socket));

    NotificationCenter::defaultCenter()->post(std::string(LRNCurrentLocaleDidChangeNotification));

    // Checked without running the main loop, so the exit has to be asked for while the
    // notification is being posted, and once only.
    EXPECT_EQ(exitStatuses, std::vector<int>{0});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << "it ends as a stop signal ends it";
    EXPECT_TRUE(log->contains("learnerd stopping: the user's locale changed"));
}

// A local client that knocks while the daemon object ends: in the listen queue, accepted but not
// yet introduced, or a session already. Each is turned away cleanly (its connection closed),
// nothing crashes, and the socket file goes with the daemon.
TEST_F(LRNDaemonTest, AClientThatArrivesAsTheDaemonEndsIsTurnedAwayCleanly)
{
    // The helper's own fatal assertions would end just the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser({{"com.quillon.learnerd-access", Value(true)}}));
    const std::filesystem::path socketPath = DaemonSettings::shared()->socketPath();
    // Connects and sends nothing, so the daemon gets no introduction from it. On a Unix stream
    // socket connect() succeeds once the connection is in the listen queue, before anyone accepts
    // it. The caller owns the descriptor, and readToTheEnd closes it.
    const auto rawClient = [&] {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure is zeroed and at most one byte less than its path field is copied, so the
        // path stays terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        return descriptor;
    };
    // What the daemon sent before it closed the connection; none when it stays open.
    const auto readToTheEnd = [](int descriptor) {
        std::string received;
        bool ended = false;
        // The descriptor is polled from within the main loop, so work the daemon left there can
        // still run while the test waits for the close.
        RunLoop::main().runUntil(
            [&] {
                pollfd polled{descriptor, POLLIN, 0};
                char buffer[512];
                // The zero timeout keeps poll from blocking the loop. It also reports a hang-up or
                // an error, after which recv gives 0 at the end of the stream or a negative count
                // for an error such as a reset; both are taken as closed.
                while (!ended && ::poll(&polled, 1, 0) == 1) {
                    const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (count > 0) received.append(buffer, static_cast<std::size_t>(count));
                    ended = count <= 0;
                }
                return ended;
            },
            10.0);
        ::close(descriptor);
        // An empty string means closed without a word, nullopt means still open when the wait ran
        // out. The callers need the two kept apart.
        return ended ? std::optional<std::string>(received) : std::nullopt;
    };
    // Records interruption and invalidation separately, because a daemon that ends must cause the
    // second and not the first.
    struct Recorder final : RLYTaskClientSessionDelegate {
        void clientSessionDidConnect(RLYTaskClientSession&) override {}
        void didReceiveNotification(RLYTaskClientSession&, const std::string&, const Value::Dictionary&) override {}
        void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr& error) override { interrupted = error; }
        void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr&) override { invalidated = true; }
        ErrorPtr interrupted;
        bool invalidated = false;
    };
    const auto clientSession = [&](const std::shared_ptr<Recorder>& recorder) {
        auto session = RLYTaskClientSession::make(socketPath, std::string(RLYWireMessage::kTaskInterface), {}, {});
        // The delegate is set before connecting so that no early callback is missed. A successful
        // connect() does not yet make a session: the caller still waits for isConnected().
        session->setDelegate(recorder);
        ErrorPtr error;
        EXPECT_TRUE(session->connect(&error)) << error->description();
        return session;
    };

    for (const char* stage : {"waiting to be accepted", "accepted, not yet introduced", "a session"}) {
        SCOPED_TRACE(stage);
        auto daemon = makeDaemon();
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
        // Stays -1 in the stage that uses a client session, and so selects the branch taken after
        // the daemon has gone.
        int knocking = -1;
        auto recorder = std::make_shared<Recorder>();
        std::shared_ptr<RLYTaskClientSession> session;
        if (std::string_view(stage) == "a session") {
            session = clientSession(recorder);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return session->isConnected(); }, 10.0));
        } else {
            knocking = rawClient();
            // This run of the main loop is the whole difference between the two raw stages: during
            // it the daemon accepts the connection, and without it the client stays in the listen
            // queue.
            if (std::string_view(stage) != "waiting to be accepted") runMainLoop();
        }

        // Drops the test's reference; the daemon must end here, with its clients still in the
        // state the stage has set up.
        daemon.reset();
        if (knocking >= 0) {
            const std::optional<std::string> received = readToTheEnd(knocking);
            ASSERT_TRUE(received) << "the connection is closed";
            // One the daemon had taken hears why before it closes; one it never took hears nothing.
            EXPECT_EQ(received->find("The task server takes no more sessions") != std::string::npos,
                      std::string_view(stage) != "waiting to be accepted")
                << received->size() << " bytes";
        } else {
            // It hears that its session is over, and does not take the close for an interruption.
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return !session->isConnected(); }, 10.0));
            EXPECT_TRUE(recorder->invalidated);
            EXPECT_FALSE(recorder->interrupted) << recorder->interrupted->description();
            session.reset();
        }
        // Lets work that was queued before the daemon ended run without it; none of it may touch
        // the daemon or bring the socket file back.
        runMainLoop();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath)));
        // And a client that comes later finds nobody there.
        auto late = RLYTaskClientSession::make(socketPath, std::string(RLYWireMessage::kTaskInterface), {}, {});
        EXPECT_FALSE(late->connect(&error));
    }
    // The end of the object is not a request to end the process, so the exit handler must not have
    // been called in any stage.
    EXPECT_TRUE(exitStatuses.empty());
}

TEST_F(LRNDaemonTest, AUserSwitchWithNoSessionsGoesOnAtOnce)
{
    auto daemon = makeDaemon();
    // Moves the clock off zero, so that the times of 2.0 below cannot be mistaken for a start
    // value.
    clock->advance(2.0);

    users().simulateUserSwitch();
    EXPECT_TRUE(users().isSwitchBlocked());  // begun before the call returned
    runMainLoop();

    const auto tasks = users().blockingTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].name, "learnerd notify");
    EXPECT_EQ(tasks[0].reason, "Notifying connected instructors of the user switch");
    EXPECT_EQ(tasks[0].begun, 2.0);
    // The task ends at the instant it began: with no sessions there is nobody to give the second
    // to.
    EXPECT_EQ(tasks[0].ended, 2.0);
    EXPECT_FALSE(log->contains("Sending notification for user switch"));
}

// The login state is fixed when the device model is made, so each state is a process of its own.
class UserSwitchWithSessionsTest : public LRNDaemonTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UserSwitchWithSessionsTest, ConnectedTeachersHearTheComingLoginStateAndTheSwitchWaitsOneSecond)
{
    const bool loginScreen = GetParam();
    if (loginScreen) showLoginScreen();
    auto daemon = makeDaemon();
    // A connected teacher who subscribed to the login state.
    auto transport = std::make_shared<InMemoryTransport>();
    daemon->server()->connectWithClientTransport(transport);
    transport->handshake();
    ASSERT_EQ(daemon->server()->clientSessions().size(), 1u);
    auto session = daemon->server()->clientSessions()[0];
    auto subscription = std::make_shared<OpenTestOperation>();
    // Registers the subscription directly rather than through a request. The operation stays open
    // and so keeps its hold on the key while the switch is announced.
    daemon->registerSubscriptionOperation(subscription, session, {std::string(GVFDeviceUserLoginStateKey)});

    users().simulateUserSwitch();
    runMainLoop();

    // The number announced belongs to the state the switch leads to: 2 when a user is logged in
    // now, 1 when the login screen is showing.
    const std::int64_t coming = loginScreen ? 1 : 2;
    EXPECT_TRUE(log->contains("Sending notification for user switch: " + std::to_string(coming)));
    std::vector<Value::Dictionary> loginStates;
    // Other notifications may travel over the same session, so the list keeps those that carry the
    // login state. The comparison below then demands exactly one, with no other key beside it.
    for (const auto& message : transport->sentOfKind(RLYWireMessage::Kind::SessionNotification))
        if (message.name == GVFDevicePropertiesDidChangeNotificationName && message.userInfo.contains(std::string(GVFDeviceUserLoginStateKey)))
            loginStates.push_back(message.userInfo);
    EXPECT_EQ(loginStates, (std::vector<Value::Dictionary>{{{std::string(GVFDeviceUserLoginStateKey), Value(coming)}}}));
    // The switch is held up to the full second: still blocked at 0.999, released at 1.0.
    clock->advance(0.999);
    EXPECT_TRUE(users().isSwitchBlocked());
    clock->advance(0.001);
    EXPECT_FALSE(users().isSwitchBlocked());
    ASSERT_EQ(users().blockingTasks().size(), 1u);
    EXPECT_EQ(users().blockingTasks()[0].ended, 1.0);
}

// Bool() supplies false and true, and the lambda turns them into readable suffixes for the test
// names.
INSTANTIATE_TEST_SUITE_P(Device, UserSwitchWithSessionsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LoginScreen" : "UserLoggedIn"; });

TEST_F(LRNDaemonTest, ASecondSwitchWithinTheSecondEndsTheFirstTaskAndHoldsItsOwnForAFullSecond)
{
    auto daemon = makeDaemon();
    auto session = addSession(*daemon);

    users().simulateUserSwitch();
    runMainLoop();
    // The second switch comes at 0.5, halfway through the first one's wait. It must end the first
    // task then and start a second of its own, which is due at 1.5.
    clock->advance(0.5);
    users().simulateUserSwitch();
    runMainLoop();

    auto tasks = users().blockingTasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].ended, 0.5);
    EXPECT_EQ(tasks[1].begun, 0.5);
    EXPECT_FALSE(tasks[1].ended);

    // The clock now stands at 1.25. If the first switch's timer, due at 1.0, were still alive, it
    // would have ended the second task too early.
    clock->advance(0.75);  // past the first switch's second
    EXPECT_FALSE(users().blockingTasks()[1].ended);
    clock->advance(0.25);
    EXPECT_EQ(users().blockingTasks()[1].ended, 1.5);
}

TEST_F(LRNDaemonTest, SwitchesAskedOnAnotherThreadEachEndTheirOwnTask)
{
    auto daemon = makeDaemon();
    auto session = addSession(*daemon);

    // Both switches are asked for off the main thread, so the daemon's handling of them overlaps
    // with what the main thread does below.
    std::thread service([] {
        users().simulateUserSwitch();
        users().simulateUserSwitch();
    });
    // The main thread meanwhile ends what the first switch began, as it would in the daemon.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !users().blockingTasks().empty(); }, 10.0));
    daemon->endUserSwitchTask();
    service.join();
    runMainLoop();
    // Lets the full second pass for a task that is still being held for the sessions.
    clock->advance(1.0);

    const auto tasks = users().blockingTasks();
    ASSERT_EQ(tasks.size(), 2u);
    for (const auto& task : tasks) EXPECT_TRUE(task.ended);
    EXPECT_FALSE(users().isSwitchBlocked());
}

TEST_F(LRNDaemonTest, ARestrictionsChangeIsTakenForOnePermissionsChange)
{
    auto daemon = makeDaemon();
    std::vector<std::string> heard;
    auto observer = NotificationCenter::defaultCenter()->addObserver(
        std::string(OVKStudentPermissionsDidChangeNotificationName), nullptr,
        [&heard](const Notification& notification) { heard.push_back(notification.name()); });

    // The main loop is not run before the check, so the permissions change has to be posted in the
    // course of this call.
    SimulatedTablet::shared()->profileConnection()->postNotification(PWProfileConnection::kRestrictionsChangedNotification);

    EXPECT_EQ(heard.size(), 1u);
    // The observer's callback refers to the local list, so it has to be removed before the list
    // goes out of scope.
    NotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(LRNDaemonTest, ConfigurationChangesInABurstAreToldToTheSystemOnceASecondAfterTheLast)
{
    auto daemon = makeDaemon();
    auto notify = SimulatedNotifyService::forRoot(DaemonSettings::shared()->root());
    const auto posts = [&] {
        const auto names = notify->postedNames();
        return std::count(names.begin(), names.end(), "com.quillon.learnerd.configuration.didchange");
    };

    // The changes come at 0, 0.2 and 0.4, and the loop leaves the clock at 0.6. Each change starts
    // the wait afresh, so the post is due at 1.4, one second after the last.
    for (int i = 0; i < 3; ++i) {
        NotificationCenter::defaultCenter()->post(std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName));
        clock->advance(0.2);
    }
    EXPECT_EQ(posts(), 0);
    // Brings the clock to 1.399. A wait counted from the first change would have ended at 1.0 and
    // shown up here.
    clock->advance(0.799);
    EXPECT_EQ(posts(), 0);
    clock->advance(0.001);
    EXPECT_EQ(posts(), 1);
    // Leaves time for the earlier changes to produce posts of their own, which they must not.
    clock->advance(5.0);
    EXPECT_EQ(posts(), 1);
}

}  // namespace
