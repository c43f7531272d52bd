/*
 * Tests how the pane's proxy connects, carries requests, reports a lost connection and tries
 * again, with proxy and daemon living in one process. The fixture writes an access policy, obtains
 * the daemon and builds the proxy, but leaves listening and connecting to each test, since their
 * order is part of what is tested. Results come back through a recorder that counts observer calls
 * and through the request operations, so tests run the main loop until a count or a finish shows
 * up. Reconnect delays follow the manual clock and pass when a test advances it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxyObserver.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "tests/daemon/core/CoreTestEnvironment.h"

namespace {

// What the proxy told, and on which thread.
class ProxyRecorder final : public Object, public OVKStudentDaemonProxyObserver {
public:
    void daemonProxyDidConnect(OVKStudentDaemonProxy&) override
    {
        ++connects;
        allOnMainThread = allOnMainThread && RunLoop::isMainThread();
    }
    void didReceiveNotification(OVKStudentDaemonProxy&, const std::string& name, const Value::Dictionary&) override
    {
        notifications.push_back(name);
        allOnMainThread = allOnMainThread && RunLoop::isMainThread();
    }
    void daemonProxyDidDisconnect(OVKStudentDaemonProxy&) override { ++disconnects; }

    int connects = 0;
    int disconnects = 0;
    std::vector<std::string> notifications;
    // Once a connect or notification arrives off the main thread this stays false, so one check at
    // the end covers all of them so far. It is also true when nothing was called, so read it after
    // a connect was counted.
    bool allOnMainThread = true;
};

// The pane's proxy against the process's daemon over its real socket; time is the manual clock's.
class StudentDaemonProxyTest : public CoreTest {
protected:
    void SetUp() override
    {
        const auto settings = DaemonSettings::shared();
        ASSERT_TRUE(settings && settings->ensureDirectories());
        // The rule names this process's own effective UID, because the proxy connects from the
        // same process the daemon runs in. It is on disk before the daemon is obtained.
        const Value policy = Value::Dictionary{{"Rules", Value::Array{Value::Dictionary{
                                                             {"UID", Value(std::int64_t(::geteuid()))},
                                                             {"Entitlements", Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}}}}}}};
        ASSERT_TRUE(PropertyListFile::write(settings->entitlementsPath(), policy, AtomicFile::kDefaultPermissions));
        daemon = LRNDaemon::sharedDaemon();
        proxy = OVKStudentDaemonProxy::make(settings->socketPath());
        // Observing starts before any test calls connect(), so the first connect cannot be missed.
        proxy->addObserver(recorder);
    }
    void TearDown() override
    {
        // The loop runs once more after the proxy is let go, so that work its end queued still
        // finds the recorder and the daemon alive; the members go after this.
        proxy.reset();
        runMainLoop();
    }
    void listen()
    {
        // A fatal assertion leaves only this helper; the calling test goes on after it.
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
    }
    static bool pump(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }

    // Sends `request`, registering the finish handler only after the call returned, as the pane does.
    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request)
    {
        auto operation = proxy->enqueuedOperationForRequest(std::move(request));
        // When no daemon is reachable the operation may already have failed by now. The expected
        // count of 1 holds there too, so a target added late must still be told, and only once.
        operation->addTarget(
            recorder,
            [this](Object&, Operation&, const Value&) {
                ++finishes;
                finishedOnMainThread = RunLoop::isMainThread();
            },
            Operation::kEventDidFinish);
        // EXPECT rather than ASSERT, since a fatal assertion needs a void function. After a
        // timeout the caller gets an operation that has not finished.
        EXPECT_TRUE(pump([&] { return operation->isFinished(); }));
        return operation;
    }

    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<OVKStudentDaemonProxy> proxy;
    std::shared_ptr<ProxyRecorder> recorder = std::make_shared<ProxyRecorder>();
    // Adds up over all send() calls of a test, so comparing it with 1 is right only after the
    // first.
    int finishes = 0;
    bool finishedOnMainThread = false;
};

TEST_F(StudentDaemonProxyTest, ItConnectsAndCarriesRequestsAndTheDaemonsNotifications)
{
    listen();
    proxy->connect();
    ASSERT_TRUE(pump([&] { return recorder->connects == 1; }));
    EXPECT_TRUE(proxy->isConnected());

    const auto empty = send(std::make_shared<OVKEmptyRequest>());
    EXPECT_EQ(empty->error(), nullptr);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(finishedOnMainThread);

    NotificationCenter::defaultCenter()->post(std::string(OVKStudentPermissionsDidChangeNotificationName));
    ASSERT_TRUE(pump([&] { return !recorder->notifications.empty(); }));
    // Comparing the whole list also catches a notification delivered twice or one that nobody
    // posted.
    EXPECT_EQ(recorder->notifications, (std::vector<std::string>{std::string(OVKStudentPermissionsDidChangeNotificationName)}));
    EXPECT_TRUE(recorder->allOnMainThread);
}

TEST_F(StudentDaemonProxyTest, ARequestWhileTheDaemonIsUnreachableEndsWithAnError)
{
    proxy->connect();  // nothing listens yet
    const auto operation = send(std::make_shared<OVKEmptyRequest>());
    ASSERT_TRUE(operation->error());
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, OVKStudentDaemonProxy::kNotConnectedErrorCode)) << operation->error()->description();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(recorder->connects, 0);

    // The daemon comes: the proxy tries again a second later and connects.
    listen();
    // 0.9 is short of the one-second delay, so running the loop must not bring a connect; the 0.1
    // below completes the second.
    clock->advance(0.9);
    runMainLoop();
    EXPECT_EQ(recorder->connects, 0);
    clock->advance(0.1);
    ASSERT_TRUE(pump([&] { return recorder->connects == 1; }));
    EXPECT_EQ(send(std::make_shared<OVKEmptyRequest>())->error(), nullptr);
}

TEST_F(StudentDaemonProxyTest, WhenTheDaemonEndsTheSessionTheProxyConnectsAgainAndSaysSo)
{
    listen();
    proxy->connect();
    ASSERT_TRUE(pump([&] { return recorder->connects == 1; }));
    const auto sessions = daemon->server()->clientSessions();
    ASSERT_EQ(sessions.size(), 1u);
    // Only the daemon's end is told to stop; the proxy has to notice by itself and report the
    // disconnect.
    sessions.front()->invalidateWithError(RLYErrorWithCodeAndUserInfo(503));
    ASSERT_TRUE(pump([&] { return recorder->disconnects == 1; }));
    EXPECT_FALSE(proxy->isConnected());
    // Meanwhile requests end at once rather than wait.
    EXPECT_TRUE(send(std::make_shared<OVKEmptyRequest>())->error());

    // The clock has stood still since the disconnect, which is why the request above could not
    // meet a new connection. The count then goes to 2 because the first connect is still in it.
    clock->advance(OVKStudentDaemonProxy::kFirstReconnectDelay);
    ASSERT_TRUE(pump([&] { return recorder->connects == 2; }));
    EXPECT_EQ(send(std::make_shared<OVKEmptyRequest>())->error(), nullptr);
    EXPECT_TRUE(recorder->allOnMainThread);
}

TEST_F(StudentDaemonProxyTest, AProxyThatGoesEndsItsOpenRequests)
{
    proxy->connect();
    auto operation = proxy->enqueuedOperationForRequest(std::make_shared<OVKEmptyRequest>());
    // The local pointer keeps the operation alive past the proxy. It must then finish with an
    // error, or whoever waits for it would wait forever.
    proxy.reset();
    ASSERT_TRUE(pump([&] { return operation->isFinished(); }));
    ASSERT_TRUE(operation->error());
}

}  // namespace
