/*
 * Exercises an RLYTaskServer over in-memory transports: handshakes, sessions that are lost and
 * resumed, served requests, buffering while a client is away, back-pressure and takeover. A test
 * plays the client by handing messages to an InMemoryTransport and reads the server's answers from
 * the messages that transport was sent. A request travels from the transport through its session
 * to the delegate, which supplies an operation and then queues it, so the main run loop has to be
 * drained before the operation runs. The delegate records connection events in order, and a
 * session outlives its transport until it is invalidated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYUnknownRequest.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "tests/platform/orvellakit/InMemoryTransport.h"

namespace {

using Kind = RLYWireMessage::Kind;

// Carries no fields; what counts is its class name, which the fixture registers with the server as
// a request it serves.
class ServedRequest : public Codable<ServedRequest> {
public:
    static constexpr std::string_view kClassName = "RLYServedTestRequest";
};

// A result that can be encoded, in contrast to the RLYUnknownRequest that some tests end an
// operation with.
class ServedResult : public Codable<ServedResult> {
public:
    static constexpr std::string_view kClassName = "RLYServedTestResult";
    std::string text;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("text", &ServedResult::text)};
        return fields;
    }
};

// Makes a new object on each call. The tests compare a received result with a freshly made one, so
// two Values must be equal when their objects have the same content, not only when they are the
// same object.
Value result(std::string text)
{
    auto made = std::make_shared<ServedResult>();
    made->text = std::move(text);
    return Value(std::shared_ptr<const Object>(made));
}

// Stays open until the test ends it; remembers what the client told it.
class OpenOperation final : public RLYTaskOperation {
public:
    explicit OpenOperation(std::shared_ptr<Object> request) : RLYTaskOperation(std::move(request)) {}
    void processNotificationWithName(const std::string& name, const Value::Dictionary&) override { heard.push_back(name); }
    std::vector<std::string> heard;

protected:
    void main() override {}
};

// The server's owner, writing down each call in order.
class RecordingDelegate final : public RLYTaskServerDelegate {
public:
    bool shouldConnectWithTransport(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                    const std::shared_ptr<RLYTransport>& transport) override
    {
        // A new session already holds the offered transport at this point, while a resumed one
        // does not yet. Comparing the two tells a first connection from a return.
        calls.push_back(transport == session->transport() ? "shouldConnect first" : "shouldConnect again");
        return takesTransports;
    }
    void clientSessionDidConnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session) override
    {
        // A session that is not yet connected during this call would be recorded under a different
        // text and so fail the comparison of calls.
        calls.push_back(session->isConnected() ? "connect" : "connect WHILE NOT CONNECTED");
    }
    std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&,
                                                          const std::shared_ptr<Object>& request, ErrorPtr* error) override
    {
        // With no serve function set, the delegate returns neither an operation nor an error, and
        // the server answers the request with its own 403.
        if (serve) return serve(request, error);
        return nullptr;
    }
    void enqueueOperation(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&, const std::shared_ptr<RLYOperation>& operation) override
    {
        queue->addOperation(operation);
    }
    void didInterruptWithError(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session, const ErrorPtr& error) override
    {
        calls.push_back("interrupt " + error->domain());
        if (onInterrupt) onInterrupt(session);
    }
    void clientSessionDidDisconnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session) override
    {
        // The transport must still be reachable while the delegate hears of the disconnection;
        // after it, transport() is null.
        calls.push_back(session->transport() ? "disconnect" : "disconnect WITHOUT ITS TRANSPORT");
    }
    void clientSessionDidInvalidate(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) override { calls.push_back("invalidate"); }

    std::vector<std::string> calls;
    bool takesTransports = true;
    // Chosen by each test: it returns the operation for a request, or null with an optional error
    // to refuse it.
    std::function<std::shared_ptr<RLYTaskOperation>(const std::shared_ptr<Object>&, ErrorPtr*)> serve;
    std::function<void(const std::shared_ptr<RLYTaskSession>&)> onInterrupt;
    // Operations start from here on the main run loop, which is why tests drain it after sending
    // requests.
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make();
};

class RLYTaskServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server->setDelegate(delegate);
        // Set before a transport is connected, because the names from both lists together become
        // the classes that the transport allows.
        server->setServedClasses({std::string(ServedRequest::kClassName)}, {"RLYHeldTestModel"});
        // Reaches the client as the user info of the handshake reply.
        server->setUserInfo(Value::Dictionary{{"OVKTaskServerBaseStudentIdentifierUserInfoKey", Value("student-1")}});
    }

    // A client that has introduced itself, and its session.
    std::shared_ptr<RLYTaskSession> open(const std::shared_ptr<InMemoryTransport>& transport, std::optional<UUID> uuid = std::nullopt,
                                         Value::Dictionary userInfo = {})
    {
        // Connecting alone makes no session; the handshake on the next line does.
        server->connectWithClientTransport(transport);
        transport->handshake(uuid, std::move(userInfo));
        const auto replies = transport->sentOfKind(Kind::HandshakeReply);
        // Looks the session up by the UUID in the reply, not by the one asked for, since the
        // server may assign another. The result is null unless there is exactly one reply and it
        // names a session the server holds.
        return replies.size() == 1 && replies[0].sessionUUID ? server->clientSessionWithUUID(*replies[0].sessionUUID) : nullptr;
    }

    // A session whose client has sent `requestIDs`, each served by an OpenOperation.
    std::shared_ptr<RLYTaskSession> openWithRequests(const std::shared_ptr<InMemoryTransport>& transport,
                                                     std::initializer_list<std::int64_t> requestIDs)
    {
        // Has to be in place before the first request arrives, or the delegate would have no
        // operation to give.
        serveWithOpenOperations();
        auto session = open(transport);
        if (!session) return nullptr;
        for (std::int64_t requestID : requestIDs) transport->request(requestID, std::make_shared<ServedRequest>());
        // Lets the queue start the operations, so that callers get them executing.
        RunLoop::main().runUntilIdle();
        // Compares against the whole list, so operations must be empty on entry. With 2 left over
        // from before and two new IDs the size would be 4, and the caller would get null.
        return operations.size() == requestIDs.size() ? session : nullptr;
    }

    // Serves every request with a new OpenOperation, kept in `operations`.
    void serveWithOpenOperations()
    {
        // Each request appends one operation, so the list follows the order of sending and starts
        // at 0: of the requests 1, 2, 3 and 4, number 4 is served by operations[3].
        delegate->serve = [this](const std::shared_ptr<Object>& request, ErrorPtr*) {
            operations.push_back(std::make_shared<OpenOperation>(request));
            return operations.back();
        };
    }

    // The orderly way to lose a client: the session disconnects and the delegate hears of no
    // interruption.
    static ErrorPtr clientLeft() { return LMQErrorWithCode(kLMQErrorConnectionClosed, "The peer closed the connection"); }
    // A failed connection, which the delegate hears of as an interruption before the
    // disconnection.
    static ErrorPtr connectionFailed() { return LMQErrorWithCode(kLMQErrorConnectionFailed, "Reading failed: Connection reset by peer"); }

    // The messages `transport` was sent after its handshake reply, in a few words each.
    static std::vector<std::string> sentAfterReply(const InMemoryTransport& transport)
    {
        std::vector<std::string> seen;
        for (const auto& message : transport.sent) {
            switch (message.kind) {
            case Kind::Progress:
                // Request 1 with 3 of 4 units done reads "progress 1 3/4".
                seen.push_back("progress " + std::to_string(message.requestID) + " " + std::to_string(message.completedUnitCount) + "/" +
                               std::to_string(message.totalUnitCount));
                break;
            case Kind::RequestNotification: seen.push_back("notification " + std::to_string(message.requestID) + " " + message.name); break;
            case Kind::End: seen.push_back("end " + std::to_string(message.requestID)); break;
            case Kind::SessionNotification: seen.push_back("session " + message.name); break;
            // Other kinds, the handshake reply among them, are passed over, so the list needs no
            // special step to begin after the reply.
            default: break;
            }
        }
        return seen;
    }

    // Members are initialised in the order of their declaration and destroyed in reverse, so the
    // log is installed before the server exists and outlasts it.
    TestLogSink::Installation log = TestLogSink::install();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RLYTaskServer> server = RLYTaskServer::make();
    std::vector<std::shared_ptr<OpenOperation>> operations;
};

// Takes one client through its first connection, a failure, a return over a second transport and
// the invalidation, and compares all eight delegate calls at the end. Their order is the point:
// interrupt comes before disconnect, and the last disconnect before the single invalidate.
TEST_F(RLYTaskServerTest, AClientsLifeReachesTheDelegateInItsOrderWithOneFirstConnectionAndOneInvalidationLast)
{
    auto first = std::make_shared<InMemoryTransport>();
    server->connectWithClientTransport(first);
    EXPECT_TRUE(first->resumed);
    EXPECT_EQ(first->allowedClasses, (RLYWireCoder::ClassSet{"RLYHeldTestModel", "RLYServedTestRequest"}));
    EXPECT_TRUE(delegate->calls.empty());  // nothing before the client has introduced itself
    EXPECT_TRUE(server->clientSessions().empty());

    // The client proposes the UUID and the server adopts it, which lets the client ask for the
    // same session when it returns.
    const UUID uuid = UUID::random();
    first->handshake(uuid, {{"client", Value("pane")}});
    auto session = server->clientSessionWithUUID(uuid);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(session->clientUserInfo(), (Value::Dictionary{{"client", Value("pane")}}));
    ASSERT_FALSE(first->sent.empty());
    EXPECT_EQ(first->sent[0].kind, Kind::HandshakeReply);
    EXPECT_EQ(first->sent[0].sessionUUID, uuid);
    EXPECT_EQ(first->sent[0].userInfo, (Value::Dictionary{{"OVKTaskServerBaseStudentIdentifierUserInfoKey", Value("student-1")}}));

    // The connection fails; the delegate does nothing about it, and the session disconnects all the same.
    first->interrupt(connectionFailed());
    EXPECT_FALSE(session->isConnected());
    // The session lets go of the lost transport but stays listed, so that a later handshake with
    // its UUID can find it.
    EXPECT_EQ(session->transport(), nullptr);
    EXPECT_EQ(server->clientSessions(), std::vector{session});

    // It comes back over a new transport, with other words about itself, which do not count.
    auto second = std::make_shared<InMemoryTransport>();
    EXPECT_EQ(open(second, uuid, {{"client", Value("someone else")}}), session);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(session->transport(), second);
    EXPECT_EQ(session->clientUserInfo(), (Value::Dictionary{{"client", Value("pane")}}));

    const ErrorPtr why = RLYErrorWithCodeAndUserInfo(4);
    session->invalidateWithError(why);
    // The repeated call adds nothing to the delegate's record and leaves the error told to the
    // transport as it was.
    session->invalidate();
    EXPECT_EQ(second->toldError, why);
    EXPECT_TRUE(second->invalidated);
    EXPECT_TRUE(server->clientSessions().empty());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldConnect first", "connect", "interrupt LMQErrorDomain", "disconnect",
                                                         "shouldConnect again", "connect", "disconnect", "invalidate"}));
}

// A client that sends no token of its own has its session's UUID as its token: public log lines,
// which standard error shows, never show that UUID; the full message does.
TEST_F(RLYTaskServerTest, ASessionsUUIDStaysOutOfPublicLogLines)
{
    auto transport = std::make_shared<InMemoryTransport>();
    const UUID uuid = UUID::random();
    auto session = open(transport, uuid, {});
    ASSERT_TRUE(session);
    // The session is passed as a public argument, so its description itself has to leave the UUID
    // out of the public text.
    Log::general().info("TASK SESSION CONNECTING %{public}@", session);
    bool shown = false;
    // Goes through what was logged while the session was opened as well, not only the line written
    // above.
    for (const LogRecord& record : log->records()) {
        EXPECT_EQ(record.publicMessage.find(uuid.string()), std::string::npos) << record.publicMessage;
        shown = shown || record.fullMessage.find(uuid.string()) != std::string::npos;
    }
    // Keeps the check in the loop from passing for nothing: at least one full message must hold
    // the UUID, which shows that it was logged and then withheld from the public text.
    EXPECT_TRUE(shown);
    // Searching backwards from position 0 makes this a test of how the line begins. The address
    // after 0x differs from run to run and is left out.
    EXPECT_EQ(log->records().back().publicMessage.rfind("TASK SESSION CONNECTING <RLYTaskSession: 0x", 0), 0u);
    EXPECT_NE(log->records().back().publicMessage.find("{ state = connected }>"), std::string::npos);
}

// Knowing a session's UUID is not enough to resume it; the peer must also be the one that opened
// it. A stranger, or a peer without a known identity, is not refused but gets a new session, and
// the owner's stays untouched.
TEST_F(RLYTaskServerTest, OnlyThePeerThatOpenedASessionResumesIt)
{
    const UUID uuid = UUID::random();
    auto owner = std::make_shared<InMemoryTransport>("uid 501");
    auto session = open(owner, uuid);
    ASSERT_TRUE(session);
    // The session is disconnected first, so the strangers miss it because of who they are and not
    // because it is in use.
    owner->interrupt(clientLeft());

    const struct {
        const char* name;
        std::optional<std::string> peer;
    } strangers[] = {{"another user", "uid 502"}, {"a peer that cannot be told", std::nullopt}};
    for (const auto& stranger : strangers) {
        SCOPED_TRACE(stranger.name);
        auto transport = std::make_shared<InMemoryTransport>(stranger.peer);
        auto theirs = open(transport, uuid);
        ASSERT_TRUE(theirs);
        EXPECT_NE(theirs, session);
        EXPECT_NE(theirs->sessionUUID(), uuid);  // a session of its own, under a UUID of its own
        EXPECT_FALSE(session->isConnected());
    }

    // The owner is still welcome, even while its old connection seems to linger.
    auto back = std::make_shared<InMemoryTransport>("uid 501");
    EXPECT_EQ(open(back, uuid), session);
    // The connection in back has not been interrupted, so the session is still connected when this
    // handshake arrives; the newer transport wins and the older one is invalidated.
    auto again = std::make_shared<InMemoryTransport>("uid 501");
    EXPECT_EQ(open(again, uuid), session);
    EXPECT_TRUE(back->invalidated);
    EXPECT_EQ(session->transport(), again);
}

// A refusal has two outcomes. A session that never connected is invalidated and leaves the server,
// while one that was known before stays listed and disconnected, and the delegate hears of no
// invalidation.
TEST_F(RLYTaskServerTest, ARefusedTransportEndsANewSessionButLeavesAKnownOneDisconnected)
{
    delegate->takesTransports = false;
    auto refused = std::make_shared<InMemoryTransport>();
    EXPECT_EQ(open(refused), nullptr);
    EXPECT_TRUE(refused->invalidated);
    ASSERT_TRUE(refused->toldError);
    EXPECT_TRUE(refused->toldError->is(RLYErrorDomain, kRLYUnavailableErrorCode));
    EXPECT_TRUE(server->clientSessions().empty());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldConnect first", "invalidate"}));

    delegate->takesTransports = true;
    // Drops the record of the refused session, so that the comparison at the end covers the known
    // session alone.
    delegate->calls.clear();
    auto session = open(std::make_shared<InMemoryTransport>());
    ASSERT_TRUE(session);
    session->disconnect();
    delegate->takesTransports = false;
    auto later = std::make_shared<InMemoryTransport>();
    server->connectWithClientTransport(later);
    later->handshake(session->sessionUUID());
    EXPECT_TRUE(later->invalidated);
    EXPECT_EQ(server->clientSessions(), std::vector{session});
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldConnect first", "connect", "disconnect", "shouldConnect again"}));
}

// Covers transports without a session: one that closes before its handshake, one still waiting
// when the server is invalidated, and one that connects afterwards.
TEST_F(RLYTaskServerTest, ClientsThatNeverIntroduceThemselvesLeaveNothingAndAnInvalidatedServerTakesNoOne)
{
    auto leaving = std::make_shared<InMemoryTransport>();
    server->connectWithClientTransport(leaving);
    leaving->interrupt(clientLeft());
    // A handshake that comes after the close must be ignored, so it makes no session and causes no
    // delegate call.
    leaving->handshake();
    EXPECT_TRUE(server->clientSessions().empty());
    EXPECT_TRUE(delegate->calls.empty());

    auto waiting = std::make_shared<InMemoryTransport>();
    server->connectWithClientTransport(waiting);
    auto session = open(std::make_shared<InMemoryTransport>());
    server->invalidate();
    EXPECT_TRUE(session->isInvalidated());
    // The server also has to keep track of transports that have not introduced themselves, or this
    // one would stay open after the invalidation.
    EXPECT_TRUE(waiting->invalidated);
    auto late = std::make_shared<InMemoryTransport>();
    server->connectWithClientTransport(late);
    EXPECT_TRUE(late->invalidated);
    ASSERT_TRUE(late->toldError);
    EXPECT_TRUE(late->toldError->is(RLYErrorDomain, kRLYUnavailableErrorCode));
}

// Request 1 arrives while no serve function is set, so it ends with a 403 that names the requested
// class, XYZFooRequest. Request 2 arrives once serve supplies an error of its own, which must
// reach the client unchanged in place of the 403.
TEST_F(RLYTaskServerTest, ARequestWithoutAnOperationEndsWithTheDelegatesErrorOr403AndItsClassName)
{
    auto transport = std::make_shared<InMemoryTransport>();
    ASSERT_TRUE(open(transport));

    transport->request(1, std::make_shared<RLYUnknownRequest>("XYZFooRequest"));
    const ErrorPtr refusal = Error::make("TestDomain", 7);
    delegate->serve = [&](const std::shared_ptr<Object>&, ErrorPtr* error) {
        setError(error, refusal);
        return nullptr;
    };
    transport->request(2, std::make_shared<ServedRequest>());

    // The run loop is not drained here: with no operation to queue, the end is sent while the
    // request is being handled.
    auto end = transport->endOf(1);
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->error);
    EXPECT_TRUE(end->error->is(RLYErrorDomain, 403));
    EXPECT_EQ(*end->error->userInfoValue(kRLYErrorRequestNameKey), Value("XYZFooRequest"));
    end = transport->endOf(2);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->error, refusal);
    EXPECT_EQ(end->result, Value());
}

// Request 7 produces progress, a notification and a result. Request 8 ends with an object that
// cannot be encoded, and its client must get a wire error rather than no answer.
TEST_F(RLYTaskServerTest, AServedRequestsProgressNotificationsAndEndReachItsClient)
{
    serveWithOpenOperations();
    auto transport = std::make_shared<InMemoryTransport>();
    ASSERT_TRUE(open(transport));
    transport->request(7, std::make_shared<ServedRequest>());
    transport->request(8, std::make_shared<ServedRequest>());
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(operations.size(), 2u);
    auto& operation = *operations[0];
    EXPECT_TRUE(operation.isExecuting());

    // Each of the two setters sends the counts as they stand at that moment, first 0/3 and then
    // 1/3.
    operation.setTotalUnitCount(3);
    operation.setCompletedUnitCount(1);
    operation.postNotificationWithName("halfway", {{"step", Value(1)}});
    // Travels the other way, from the client to the operation, which is found by request ID 7.
    transport->deliver(RLYWireMessage::makeRequestNotification(7, "finish", {}));
    operation.endOperationWithResultObject(result("done"));
    // The other one cannot send what it ends with; its client hears why instead.
    operations[1]->endOperationWithResultObject(Value(std::make_shared<RLYUnknownRequest>("NoWireForm")));
    RunLoop::main().runUntilIdle();

    EXPECT_EQ(operation.heard, std::vector<std::string>{"finish"});
    std::vector<std::string> seen;
    for (const auto& message : transport->sent) {
        // Progress and notifications are not filtered by request because only request 7 produces
        // them; ends are, since request 8 ends too.
        if (message.kind == Kind::Progress)
            seen.push_back("progress " + std::to_string(message.completedUnitCount) + "/" + std::to_string(message.totalUnitCount));
        if (message.kind == Kind::RequestNotification) seen.push_back("notification " + message.name);
        if (message.kind == Kind::End && message.requestID == 7) seen.push_back("end " + message.result.description());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 0/3", "progress 1/3", "notification halfway", "end " + result("done").description()}));
    auto failed = transport->endOf(8);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->domain(), kRLYWireErrorDomain);
    EXPECT_EQ(failed->error->code(), kRLYWireErrorNotEncodable);
}

// The error decides what the delegate hears. A closed connection leads straight to the
// disconnection, while a failed one and an error from the RLY domain are first reported as
// interruptions, recorded by their domain.
TEST_F(RLYTaskServerTest, AnOrderlyCloseDisconnectsWithoutAnInterruptionAndAFailureInterrupts)
{
    const struct {
        const char* name;
        ErrorPtr why;
        std::vector<std::string> calls;
    } cases[] = {
        {"orderly close", clientLeft(), {"shouldConnect first", "connect", "disconnect"}},
        {"failure", connectionFailed(), {"shouldConnect first", "connect", "interrupt LMQErrorDomain", "disconnect"}},
        {"protocol break", RLYErrorWithCodeAndUserInfo(kRLYUnavailableErrorCode),
         {"shouldConnect first", "connect", "interrupt RLYErrorDomain", "disconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one delegate, so the calls of the previous case have to go first.
        delegate->calls.clear();
        auto transport = std::make_shared<InMemoryTransport>();
        auto session = open(transport);
        ASSERT_TRUE(session);
        transport->interrupt(c.why);
        EXPECT_FALSE(session->isConnected());
        EXPECT_FALSE(session->isInvalidated()) << "the delegate decides that";
        EXPECT_EQ(delegate->calls, c.calls);
    }
}

// Losing the connection neither cancels nor ends open requests. What they send in the meantime is
// kept by the session and goes out over the next connection, after its handshake reply.
TEST_F(RLYTaskServerTest, ADisconnectedSessionsRequestsGoOnAndWhatTheySendWaitsForItsClient)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = openWithRequests(transport, {1, 2, 3, 4});
    ASSERT_TRUE(session);
    transport->deliver(RLYWireMessage::makeCancel(4));
    // Request 4 alone is cancelled, by its client and while the connection is still up, so the
    // loop below looks only at the first three operations.
    EXPECT_TRUE(operations[3]->isCanceled());

    transport->interrupt(clientLeft());
    EXPECT_FALSE(session->isConnected());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(operations[i]->isCanceled()) << i;
    const std::size_t sentBefore = transport->sent.size();

    // While the client is away: progress (only the latest of a request is kept), notifications
    // of a request and of the session, and ends, among them one with no wire form.
    operations[0]->setTotalUnitCount(4);
    operations[0]->setCompletedUnitCount(1);
    operations[0]->postNotificationWithName("halfway", {});
    operations[1]->setTotalUnitCount(2);
    // Request 2 still has progress of 0/2 waiting when it ends. That progress is dropped, and only
    // "end 2" appears among the messages sent later.
    operations[1]->endOperationWithResultObject(result("done"));
    session->postNotification("to the session", {});
    operations[0]->setCompletedUnitCount(3);
    operations[3]->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    operations[2]->endOperationWithResultObject(Value(std::make_shared<RLYUnknownRequest>("NoWireForm")));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(transport->sent.size(), sentBefore) << "nothing goes over the lost connection";
    // A request counts as open until its end has been sent, so all four remain although three
    // operations have ended.
    EXPECT_EQ(session->openRequestCount(), 4u);

    auto back = std::make_shared<InMemoryTransport>();
    ASSERT_EQ(open(back, session->sessionUUID()), session);
    ASSERT_FALSE(back->sent.empty());
    ASSERT_TRUE(back->sent[0].resumedRequestIDs);
    std::vector<std::int64_t> resumed = *back->sent[0].resumedRequestIDs;
    // Sorted because the order in which the reply lists the requests does not matter here.
    std::ranges::sort(resumed);
    EXPECT_EQ(resumed, (std::vector<std::int64_t>{1, 2, 3, 4}));
    // What waited goes out in the order it happened, with progress at the place of its latest
    // update: request 1 reports 3/4 once, after the session's notification, and its earlier 0/4
    // and 1/4 are gone. The ends follow the order in which the operations ended, 2, 4, 3, not
    // their IDs.
    EXPECT_EQ(sentAfterReply(*back), (std::vector<std::string>{"notification 1 halfway", "end 2", "session to the session",
                                                               "progress 1 3/4", "end 4", "end 3"}));
    ASSERT_TRUE(back->endOf(3)->error);
    EXPECT_TRUE(back->endOf(3)->error->is(kRLYWireErrorDomain, kRLYWireErrorNotEncodable));
    // Three ends have now been sent, which leaves request 1.
    EXPECT_EQ(session->openRequestCount(), 1u);

    // Once back, the request still running is answered at once.
    operations[0]->endOperationWithResultObject(result("at last"));
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(back->endOf(1));
    EXPECT_EQ(back->endOf(1)->result, result("at last"));
    EXPECT_EQ(session->openRequestCount(), 0u);
}

// One operation ends while the client is away, so its end is waiting, and the other is still
// running. Invalidating the session discards the waiting end and cancels the running operation,
// whose own later end must not be sent either.
TEST_F(RLYTaskServerTest, InvalidatingASessionCancelsItsOpenRequestsAndSendsNothingMoreOfThem)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = openWithRequests(transport, {1, 2});
    ASSERT_TRUE(session);
    transport->interrupt(clientLeft());
    operations[1]->endOperationWithResultObject(result("while away"));
    RunLoop::main().runUntilIdle();

    session->invalidateWithError(RLYErrorWithCodeAndUserInfo(4));
    EXPECT_TRUE(operations[0]->isCanceled());
    operations[0]->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    RunLoop::main().runUntilIdle();
    // This transport is the only one the session had, so an empty list shows that nothing followed
    // the handshake reply.
    EXPECT_TRUE(sentAfterReply(*transport).empty());
    EXPECT_EQ(session->openRequestCount(), 0u);
}

// An identifier stays taken across a reconnection for as long as its request is open. Using 1
// again costs the client its new connection, while the first operation remains the only one made.
TEST_F(RLYTaskServerTest, ARequestSentAgainUnderAResumedIdentifierEndsTheConnection)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = openWithRequests(transport, {1});
    ASSERT_TRUE(session);
    transport->interrupt(clientLeft());

    // The client sends its request again before it has read the reply that resumes it.
    auto back = std::make_shared<InMemoryTransport>();
    ASSERT_EQ(open(back, session->sessionUUID()), session);
    back->request(1, std::make_shared<ServedRequest>());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(operations.size(), 1u) << "the request that is open is not replaced";
    EXPECT_TRUE(back->invalidated);
    ASSERT_TRUE(back->toldError);
    EXPECT_TRUE(back->toldError->is(kRLYWireErrorDomain, kRLYWireErrorDuplicateIdentifier));
    EXPECT_FALSE(session->isConnected());
    // The last call is a disconnect and not an invalidate, so the session itself is kept.
    EXPECT_EQ(delegate->calls.back(), "disconnect");
}

// Posts three notifications more than the buffer holds. The oldest three, with the indices 0, 1
// and 2, are dropped, so the returning client gets index 3 first and posted - 1 last.
TEST_F(RLYTaskServerTest, NotificationsWaitForADisconnectedClientTheNewestFirstToBeKept)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = open(transport);
    ASSERT_TRUE(session);
    // Posted while the client is connected, so it goes out over the first transport and takes no
    // place in the buffer.
    server->postNotificationToAllSessions("to everyone", {});
    session->disconnect();
    const std::size_t posted = RLYTaskSession::kMaximumBufferedNotifications + 3;
    for (std::size_t i = 0; i < posted; ++i) session->postNotification("change", {{"index", Value(static_cast<std::int64_t>(i))}});
    EXPECT_EQ(session->bufferedNotificationCount(), RLYTaskSession::kMaximumBufferedNotifications);
    EXPECT_TRUE(log->contains("dropping notification change"));

    auto back = std::make_shared<InMemoryTransport>();
    ASSERT_EQ(open(back, session->sessionUUID()), session);
    // The one extra message is the handshake reply, which has to come before the buffered
    // notifications.
    ASSERT_EQ(back->sent.size(), 1 + RLYTaskSession::kMaximumBufferedNotifications);
    EXPECT_EQ(back->sent.front().kind, Kind::HandshakeReply);
    EXPECT_EQ(back->sent[1].userInfo.at("index"), Value(std::int64_t(3)));
    EXPECT_EQ(back->sent.back().userInfo.at("index"), Value(static_cast<std::int64_t>(posted - 1)));
    EXPECT_EQ(session->bufferedNotificationCount(), 0u);
    // The first transport got "to everyone" and nothing that was posted after the disconnection.
    EXPECT_EQ(transport->sentOfKind(Kind::SessionNotification).size(), 1u);

    session->invalidate();
    session->postNotification("too late", {});
    // The count is the same as before: a notification posted to an invalidated session is not
    // sent.
    EXPECT_EQ(back->sentOfKind(Kind::SessionNotification).size(), RLYTaskSession::kMaximumBufferedNotifications);
}

// A client must not pile up work: at its bound of running requests the session stops reading its
// connection (the client's further requests wait unread, unbuilt) and reads again as one ends.
TEST_F(RLYTaskServerTest, ASessionAtItsBoundOfRunningRequestsStopsReadingUntilOneEnds)
{
    serveWithOpenOperations();
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = open(transport);
    ASSERT_TRUE(session);
    const auto bound = static_cast<std::int64_t>(RLYTaskSession::kMaximumRunningRequests);
    // Runs from 1 to bound - 1, one request short of the bound, so that the next one is the
    // request that reaches it.
    for (std::int64_t requestID = 1; requestID < bound; ++requestID) transport->request(requestID, std::make_shared<ServedRequest>());
    EXPECT_FALSE(transport->readingPaused) << "below the bound";
    transport->request(bound, std::make_shared<ServedRequest>());
    EXPECT_TRUE(transport->readingPaused);
    EXPECT_FALSE(transport->invalidated) << "back-pressure, not an error";

    operations[7]->endOperationWithResultObject(result("one ends"));
    // Reading is expected to resume only after this drain, which lets the session learn of the
    // end.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(transport->readingPaused);
    // One request ended and one came in, so the session is back at its bound and pauses at once.
    transport->request(bound + 1, std::make_shared<ServedRequest>());
    EXPECT_TRUE(transport->readingPaused);

    // A session that comes back at its bound starts its new connection paused.
    session->disconnect();
    auto back = std::make_shared<InMemoryTransport>();
    ASSERT_EQ(open(back, session->sessionUUID()), session);
    // The running requests belong to the session and not to the connection, so the new transport
    // is paused before it has delivered a single request.
    EXPECT_TRUE(back->readingPaused);
    session->invalidate();
}

// A client that closes its end after its requests still hears their ends; the connection closes
// (as an orderly close: the session waits for its client) once the last has gone.
TEST_F(RLYTaskServerTest, AClientThatClosesItsEndHearsItsRequestsEndBeforeTheConnectionCloses)
{
    struct Case {
        const char* what;
        std::initializer_list<std::int64_t> requests;
    };
    // With nothing open the loop over the operations does not run, and the connection must close
    // as soon as the client's input ends. With two open it must stay up through the first end and
    // close after the second.
    for (const Case& c : {Case{"nothing open", {}}, Case{"two open", {1, 2}}}) {
        SCOPED_TRACE(c.what);
        // openWithRequests() compares the size of this list with the number of IDs, so each case
        // has to begin with an empty one.
        operations.clear();
        auto transport = std::make_shared<InMemoryTransport>();
        auto session = openWithRequests(transport, c.requests);
        ASSERT_TRUE(session);
        EXPECT_TRUE(transport->endInput()) << "the session answers what it was sent";
        for (const auto& operation : operations) {
            // Checked before each end: while a request is still open, the connection may not be
            // closing yet.
            EXPECT_FALSE(transport->closedWhenFlushed);
            EXPECT_TRUE(session->isConnected());
            operation->endOperationWithResultObject(result("done"));
            RunLoop::main().runUntilIdle();
        }
        for (std::int64_t requestID : c.requests) EXPECT_TRUE(transport->endOf(requestID)) << requestID;
        EXPECT_TRUE(transport->closedWhenFlushed);
        EXPECT_FALSE(session->isConnected());
        EXPECT_FALSE(session->isInvalidated()) << "its client may come back";
        // An orderly close carries no error for the client.
        EXPECT_FALSE(transport->toldError);
        // Ends the session of this case, which would otherwise go on waiting in the server for its
        // client during the next.
        session->invalidate();
    }
    // A client that closes before its handshake has nothing to hear.
    auto early = std::make_shared<InMemoryTransport>();
    server->connectWithClientTransport(early);
    EXPECT_FALSE(early->endInput());
}

// The second handshake names a session that is still connected. The new transport takes it over,
// and the old one is invalidated with an unavailable error whose text speaks of another
// connection, so its client can tell a takeover from a failure.
TEST_F(RLYTaskServerTest, ASessionTakenOverByAnotherConnectionTellsTheOldOneWhy)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = open(transport);
    ASSERT_TRUE(session);
    auto taking = std::make_shared<InMemoryTransport>();
    ASSERT_EQ(open(taking, session->sessionUUID()), session);
    EXPECT_TRUE(transport->invalidated);
    ASSERT_TRUE(transport->toldError);
    EXPECT_TRUE(transport->toldError->is(RLYErrorDomain, kRLYUnavailableErrorCode)) << transport->toldError->description();
    EXPECT_NE(transport->toldError->localizedDescription().find("another connection"), std::string::npos);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(session->transport(), taking);
    // The error belongs to the old transport alone; the one that took over must not be told of it.
    EXPECT_FALSE(taking->toldError);
    session->invalidate();
}

}  // namespace
