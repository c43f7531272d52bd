/*
 * Runs a client session against a local service over a socket and checks how operations end, when
 * the delegate is told, and what the server got. Both ends live in the test process, so a test can
 * read the server's record of handshakes and messages directly. A test enqueues operations, pumps
 * until a condition holds, then reads the operation, the recording delegate or the server. The
 * fixture connects before a test body starts, but the handshake is finished only once the loop has
 * been pumped. Checks made without pumping first are deliberate: they show that an outcome is
 * there at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "tests/platform/orvellakit/LocalServiceTestSupport.h"

namespace {

using namespace localservice;

// Keeps the session's callbacks as plain fields, so that a pump condition can wait on them and the
// test can compare them afterwards.
class Client : public RLYTaskClientSessionDelegate {
public:
    void clientSessionDidConnect(RLYTaskClientSession& session) override
    {
        ++connects;
        // Taken during the callback rather than read later: the server's user info must already be
        // in place when the session reports that it connected.
        serverUserInfoAtConnect = session.serverUserInfo();
    }
    void didReceiveNotification(RLYTaskClientSession&, const std::string& name, const Value::Dictionary& userInfo) override
    {
        // Wrapped in a Value so that a whole dictionary, nulls included, can be compared with one
        // EXPECT_EQ.
        notifications.emplace_back(name, Value(userInfo));
    }
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr& error) override { interruption = error; }
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr& error) override
    {
        invalidated = true;
        invalidation = error;
    }

    int connects = 0;
    Value::Dictionary serverUserInfoAtConnect;
    std::vector<std::pair<std::string, Value>> notifications;
    ErrorPtr interruption;
    // Kept apart from the error because a session can be ended with a null error; only this flag
    // tells that from a session that has not ended.
    bool invalidated = false;
    ErrorPtr invalidation;
};

// The order of the members matters: the session's initializer reads the service's socket path, and
// as members are destroyed in reverse, the session goes before the delegate and the service.
class TaskClientSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delegate is set before connecting, so that it is there for the first callback.
        session->setDelegate(client);
        ASSERT_TRUE(session->connect());
    }
    // Also runs after tests whose session has already ended, so invalidating a second time has to
    // be harmless.
    void TearDown() override { session->invalidate(); }

    // The returned operation may already be finished, as happens on an ended session or with a
    // request that cannot be encoded.
    std::shared_ptr<RLYTaskClientOperation> enqueue(std::string action, std::string text = {})
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(makeRequest(std::move(action), std::move(text)));
        session->enqueueOperation(operation);
        return operation;
    }
    // A failed ASSERT returns from this helper only, so the calling test carries on with its later
    // checks.
    void finish(const std::shared_ptr<RLYTaskClientOperation>& operation)
    {
        ASSERT_TRUE(pump([&] { return operation->isFinished(); }));
    }

    Service service{{{std::string(kAccess), Value(true)}}};
    std::shared_ptr<Client> client = std::make_shared<Client>();
    std::shared_ptr<RLYTaskClientSession> session = RLYTaskClientSession::make(
        service.socketPath, std::string(RLYWireMessage::kTaskInterface),
        {{"OVKTaskClientSessionTokenUserInfoKey", Value("token")}}, {"LMQTestResult"});
};

TEST_F(TaskClientSession, TheHandshakeIntroducesBothEnds)
{
    ASSERT_TRUE(pump([&] { return client->connects == 1; }));
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(Value(client->serverUserInfoAtConnect), Value(kServerUserInfo));
    // The size is asserted before indexing, since a fatal failure here keeps the next line from
    // reading past the end.
    ASSERT_EQ(service.server->handshakes.size(), 1u);
    const RLYWireMessage& handshake = service.server->handshakes[0];
    EXPECT_EQ(handshake.sessionUUID, session->sessionUUID());
    EXPECT_EQ(Value(handshake.userInfo), Value(Value::Dictionary{{"OVKTaskClientSessionTokenUserInfoKey", Value("token")}}));
}

TEST_F(TaskClientSession, OperationsEndWithTheServersAnswer)
{
    // Enqueued before the handshake is answered: requests follow it.
    auto echo = enqueue("echo", "hello");
    auto failure = enqueue("fail");
    // A result object stands in the request's place. It has a wire form, so it can be sent, but
    // the server has nothing that serves it and answers with code 403.
    auto unknown = std::make_shared<RLYTaskClientOperation>(std::make_shared<TestResult>());
    session->enqueueOperation(unknown);
    finish(echo);
    finish(failure);
    finish(unknown);

    EXPECT_FALSE(echo->error());
    EXPECT_EQ(echo->resultObject(), result("hello"));
    ASSERT_TRUE(failure->error());
    // The error is compared as a whole, so the user info has to survive the trip along with the
    // domain and code 42.
    EXPECT_TRUE(failure->error()->isEqual(*Error::make("LMQTestDomain", 42, {{"reason", Value("asked")}})));
    // A request the server does not serve keeps its class name to the end.
    ASSERT_TRUE(unknown->error());
    EXPECT_TRUE(unknown->error()->is(RLYErrorDomain, 403));
    EXPECT_EQ(*unknown->error()->userInfoValue(kRLYErrorRequestNameKey), Value("LMQTestResult"));
}

TEST_F(TaskClientSession, ProgressAndNotificationsArriveInOrderOnTheMainThread)
{
    // The handlers below are attached after enqueueing. Callbacks come on the main thread, which
    // this test holds until it pumps, so none is missed in between.
    auto operation = enqueue("progress");
    // Notifications, progress and the end all write to this one list, which makes their order
    // relative to each other visible.
    std::vector<std::string> events;
    operation->setNotificationHandler([&](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
        EXPECT_TRUE(RunLoop::isMainThread());
        events.push_back(name + " " + Value(userInfo).description());
    });
    auto target = std::make_shared<Object>();
    operation->addTarget(
        target,
        [&](Object&, Operation& progressed, const Value&) {
            EXPECT_TRUE(RunLoop::isMainThread());
            events.push_back("progress " + std::to_string(progressed.completedUnitCount()) + "/" +
                             std::to_string(progressed.totalUnitCount()));
        },
        Operation::kEventProgress);
    operation->addTarget(
        target, [&](Object&, Operation&, const Value&) { events.push_back("finished"); }, Operation::kEventDidFinish);
    finish(operation);
    // The operation can count as finished before its finish event has been handed out, so the loop
    // is pumped until that event is the last entry.
    ASSERT_TRUE(pump([&] { return !events.empty() && events.back() == "finished"; }));

    ASSERT_GE(events.size(), 3u);
    // Counted from the end, because further progress events may come first. With five events,
    // index 2 is the progress, 3 the notification and 4 the finish.
    EXPECT_EQ(events[events.size() - 3], "progress 1/3");
    EXPECT_EQ(events[events.size() - 2], "halfway " + Value(Value::Dictionary{{"step", Value(1)}}).description());
    EXPECT_EQ(operation->resultObject(), result("done"));
}

TEST_F(TaskClientSession, NotificationsGoBothWays)
{
    auto operation = enqueue("wait");
    std::vector<std::string> echoed;
    operation->setNotificationHandler(
        [&](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary&) { echoed.push_back(name); });
    // The \"wait\" request stays open until it is told to finish, which leaves time to complete
    // the handshake before the first notification is posted.
    ASSERT_TRUE(pump([&] { return session->isConnected(); }));
    ASSERT_TRUE(operation->postNotification("accepted", {{"code", Value("1234")}}));
    ASSERT_TRUE(pump([&] { return echoed.size() == 1; }));
    EXPECT_EQ(echoed[0], "echo:accepted");
    ASSERT_TRUE(operation->postNotification("finish", {}));
    finish(operation);
    EXPECT_EQ(operation->resultObject(), result("finished"));
    EXPECT_FALSE(operation->postNotification("late", {})) << "an operation that ended has no one to tell";

    // Posted on the session, so it belongs to no operation and its answer reaches the delegate.
    // The key with a null value must come back as a key, not vanish.
    ASSERT_TRUE(session->postNotification("ping", {{"null stays null", Value()}}));
    ASSERT_TRUE(pump([&] { return client->notifications.size() == 1; }));
    EXPECT_EQ(client->notifications[0].first, "pong");
    EXPECT_EQ(client->notifications[0].second, Value(Value::Dictionary{{"null stays null", Value()}}));
}

TEST_F(TaskClientSession, CancelAsksTheServer)
{
    auto operation = enqueue("wait");
    // The handshake and the request make two messages, so the cancel below concerns a request that
    // the server already holds.
    ASSERT_TRUE(pump([&] { return service.server->received.size() >= 2; }));
    operation->cancel();
    finish(operation);
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_EQ(service.server->received.back().kind, RLYWireMessage::Kind::Cancel);

    // Cancelled before it was enqueued: it ends without a word to the server.
    auto never = std::make_shared<RLYTaskClientOperation>(makeRequest("echo"));
    never->cancel();
    // Counted before the cancelled operation is enqueued. The echo that follows acts as a marker:
    // once it is answered, anything sent ahead of it would have been counted too, giving more than
    // one extra message.
    const std::size_t received = service.server->received.size();
    session->enqueueOperation(never);
    ASSERT_TRUE(never->isFinished());
    EXPECT_TRUE(never->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    auto after = enqueue("echo");
    finish(after);
    EXPECT_EQ(service.server->received.size(), received + 1);
}

TEST_F(TaskClientSession, ALostConnectionEndsWhatIsOpenAndTheSessionResumes)
{
    ASSERT_TRUE(pump([&] { return session->isConnected(); }));
    auto waiting = enqueue("wait");
    auto drop = enqueue("drop");
    ASSERT_TRUE(pump([&] { return client->interruption != nullptr; }));
    EXPECT_TRUE(client->interruption->is(kLMQErrorDomain, kLMQErrorConnectionClosed));
    // The operation that caused the drop ends just like the one that was merely waiting. Neither
    // is pumped for: both are finished by the time the interruption has been seen.
    for (const auto& operation : {waiting, drop}) {
        ASSERT_TRUE(operation->isFinished());
        EXPECT_TRUE(operation->error()->is(RLYErrorDomain, RLYTaskClientSession::kConnectionLostErrorCode));
        // The outer error says what it meant for the operation; the underlying one keeps the
        // reason the connection gave.
        EXPECT_TRUE(operation->error()->underlyingError()->is(kLMQErrorDomain, kLMQErrorConnectionClosed));
    }
    EXPECT_FALSE(session->isConnected());

    ASSERT_TRUE(session->connect());
    ASSERT_TRUE(pump([&] { return client->connects == 2; }));
    ASSERT_EQ(service.server->handshakes.size(), 2u);
    // The same session object connects again under the same UUID, which is what ties the second
    // connection to the first on the server.
    EXPECT_EQ(service.server->handshakes[1].sessionUUID, service.server->handshakes[0].sessionUUID);
    auto again = enqueue("echo", "back");
    finish(again);
    EXPECT_EQ(again->resultObject(), result("back"));
}

TEST_F(TaskClientSession, TheServerEndingTheSessionEndsItHere)
{
    auto waiting = enqueue("wait");
    auto invalidate = enqueue("invalidate");
    ASSERT_TRUE(pump([&] { return client->invalidated; }));
    ASSERT_TRUE(client->invalidation);
    EXPECT_TRUE(client->invalidation->is(RLYErrorDomain, 4));
    ASSERT_TRUE(waiting->isFinished());
    EXPECT_TRUE(waiting->error()->is(RLYErrorDomain, RLYTaskClientSession::kConnectionLostErrorCode));
    // The server's own error is passed down as the underlying error, while the outer code is the
    // same as for a lost connection.
    EXPECT_TRUE(waiting->error()->underlyingError()->is(RLYErrorDomain, 4));
    EXPECT_TRUE(session->isInvalidated());
    EXPECT_FALSE(client->interruption) << "an ended session is not interrupted";

    ErrorPtr error;
    // An ended session cannot be revived: connecting fails, and a new operation ends inside the
    // enqueue call with no pumping.
    EXPECT_FALSE(session->connect(&error));
    auto late = enqueue("echo");
    ASSERT_TRUE(late->isFinished());
    EXPECT_TRUE(late->error());
}

// Ended for no reason of the client's (as when the server goes away), the session is over all
// the same: the client is told so, and does not take it for a connection to come back over.
TEST_F(TaskClientSession, TheServerEndingTheSessionWithoutAnErrorEndsItHereToo)
{
    auto waiting = enqueue("wait");
    enqueue("end");
    // Waits for either outcome, so that a wrongly reported interruption fails at the checks below,
    // which name it, and not at the wait.
    ASSERT_TRUE(pump([&] { return client->invalidated || client->interruption; }));
    EXPECT_TRUE(client->invalidated);
    EXPECT_FALSE(client->invalidation);
    // The streamed text is evaluated only when the check fails, that is when the interruption is
    // not null.
    EXPECT_FALSE(client->interruption) << client->interruption->description();
    ASSERT_TRUE(waiting->isFinished());
    EXPECT_TRUE(waiting->error()->is(RLYErrorDomain, RLYTaskClientSession::kConnectionLostErrorCode));
    EXPECT_TRUE(session->isInvalidated());
}

TEST_F(TaskClientSession, InvalidatingHereCancelsWhatIsOpen)
{
    auto waiting = enqueue("wait");
    std::vector<std::string> calls;
    session->call("fetchConfiguration", {}, [&](Value::Array, ErrorPtr error) { calls.push_back(error ? error->domain() : "none"); });
    ASSERT_EQ(calls.size(), 1u) << "a task session has no calls: answered at once";
    EXPECT_EQ(calls[0], kRLYWireErrorDomain);

    // Ending the session from this side gives open operations the cancelled code, not the one for
    // a lost connection.
    session->invalidate();
    ASSERT_TRUE(waiting->isFinished());
    EXPECT_TRUE(waiting->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    ASSERT_TRUE(pump([&] { return !service.server->interruptions.empty(); }));
    EXPECT_TRUE(service.server->interruptions[0]->is(kLMQErrorDomain, kLMQErrorConnectionClosed))
        << "the server may keep the session for a while";
    // Checked after pumping, so a late callback would have had its chance: the delegate is not
    // told of an end that the client asked for.
    EXPECT_FALSE(client->invalidated);
}

TEST_F(TaskClientSession, ARequestWithNoWireFormEndsAtOnce)
{
    class Opaque final : public Object {};
    auto operation = std::make_shared<RLYTaskClientOperation>(std::make_shared<Opaque>());
    // Encoding fails before anything goes out, so only this operation ends. The echo afterwards
    // shows that the session and its connection still work.
    session->enqueueOperation(operation);
    ASSERT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->error()->is(kRLYWireErrorDomain, kRLYWireErrorNotEncodable));
    auto after = enqueue("echo", "fine");
    finish(after);
    EXPECT_EQ(after->resultObject(), result("fine"));
}

}  // namespace
