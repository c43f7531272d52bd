/*
 * Exercises how the daemon treats remote sessions from handshake to invalidation, with an
 * in-memory transport standing in for the connection. The fixture owns one daemon per test, and
 * openRemote hands back the server's own session object, so a test can interrupt the transport at
 * one end and watch the session at the other. Lost connections are followed through a grace time
 * that passes when the test advances the clock, while enqueued operations and wire requests need a
 * run of the main loop. Outcomes are read from session state, the count of open transactions and
 * the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNPerformRequestOperation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "tests/platform/orvellakit/InMemoryTransport.h"

namespace {

// Ends as it is told to when it starts.
class EndingOperation final : public RLYTaskOperation {
public:
    // A null error selects the successful ending in main(); a set one is passed on as the failure.
    explicit EndingOperation(ErrorPtr error) : RLYTaskOperation(std::make_shared<Object>()), mError(std::move(error)) {}
    std::string_view className() const override { return "EndingTestOperation"; }

protected:
    void main() override
    {
        if (mError)
            endOperationWithError(mError);
        else
            endOperationWithResultObject(Value());
    }

private:
    const ErrorPtr mError;
};

// Teachers' sessions as the daemon sees them: over a transport that is not the local service's.
class LRNDaemonSessionTest : public CoreTest {
protected:
    // The session is found through the UUID in the handshake reply. All replies the transport has
    // sent are counted, so each call needs a fresh transport: a second handshake over the same one
    // would leave two replies and yield null, as would no reply.
    std::shared_ptr<RLYTaskSession> openRemote(const std::shared_ptr<InMemoryTransport>& transport)
    {
        daemon->server()->connectWithClientTransport(transport);
        transport->handshake();
        const auto replies = transport->sentOfKind(RLYWireMessage::Kind::HandshakeReply);
        return replies.size() == 1 ? daemon->server()->clientSessionWithUUID(*replies[0].sessionUUID) : nullptr;
    }
    static bool observing() { return LRNDevice::currentDevice()->openApplicationMonitor() != nullptr; }
    // Unlike the two errors below, which start the grace time, this one is expected to end the
    // session with no wait.
    static ErrorPtr brokeTheProtocol() { return RLYErrorWithCodeAndUserInfo(503); }
    static ErrorPtr wentAway() { return LMQErrorWithCode(kLMQErrorConnectionClosed, "The peer closed the connection"); }
    static ErrorPtr failed() { return LMQErrorWithCode(kLMQErrorConnectionFailed, "Reading failed: Connection reset by peer"); }

    // The exit handler discards its status, so a request to end the process would go unnoticed by
    // these tests.
    std::shared_ptr<LRNDaemon> daemon = LRNDaemon::make([](int) {});
};

TEST_F(LRNDaemonSessionTest, ATeachersSessionIsRemoteAndHoldsATransactionAndObservationUntilItEnds)
{
    auto first = std::make_shared<InMemoryTransport>();
    auto second = std::make_shared<InMemoryTransport>("uid 777");
    auto one = openRemote(first);
    auto two = openRemote(second);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(daemon->isSessionRemote(*one));
    EXPECT_EQ(daemon->countOfConnectedRemoteClientSessions(), 2u);
    EXPECT_TRUE(log->contains("TASK SESSION REMOTE CONNECTED"));
    EXPECT_EQ(LMQTransaction::openCount(), 2u);
    EXPECT_TRUE(observing());
    // Without a class recorded for its transport, it is nobody's active class.
    EXPECT_TRUE(daemon->exposableClientSessions().empty());

    // A session that was listed but never connected takes nothing away when it ends.
    RLYTaskSession::make(daemon->server(), nullptr, {})->invalidate();
    EXPECT_EQ(LMQTransaction::openCount(), 2u);

    // Transactions are counted per session, so the count drops from 2 to 1, but the observation is
    // shared: it has to survive until the last remote session ends.
    one->invalidate();
    EXPECT_EQ(LMQTransaction::openCount(), 1u);
    EXPECT_TRUE(observing());
    EXPECT_TRUE(log->contains("TASK SESSION REMOTE DISCONNECTED"));
    two->invalidate();
    EXPECT_EQ(LMQTransaction::openCount(), 0u);
    EXPECT_FALSE(observing());
    EXPECT_EQ(daemon->countOfConnectedRemoteClientSessions(), 0u);
}

TEST_F(LRNDaemonSessionTest, AProtocolBreakInvalidatesAtOnceAndAnyOtherInterruptionOnlyDisconnects)
{
    auto broken = std::make_shared<InMemoryTransport>();
    auto brokenSession = openRemote(broken);
    // The clock is not advanced before the checks, so an invalidation that waited for the grace
    // time would fail here.
    broken->interrupt(brokeTheProtocol());
    EXPECT_TRUE(brokenSession->isInvalidated());
    EXPECT_TRUE(log->contains("TASK SESSION INVALIDATING"));

    auto lost = std::make_shared<InMemoryTransport>();
    auto lostSession = openRemote(lost);
    lost->interrupt(failed());
    EXPECT_FALSE(lostSession->isConnected());
    EXPECT_FALSE(lostSession->isInvalidated());
    // A disconnected session stays listed during its grace time. The list holds this one alone,
    // which also shows that the broken session has left it.
    EXPECT_EQ(daemon->server()->clientSessions(), std::vector{lostSession});
    EXPECT_TRUE(log->contains("TASK SESSION INTERRUPTION"));
    // No timeout is set in this test, so the default of 10 seconds applies.
    clock->advance(10.0);
    EXPECT_TRUE(lostSession->isInvalidated());
    EXPECT_EQ(LMQTransaction::openCount(), 0u);
}

TEST_F(LRNDaemonSessionTest, TheGraceTimeIsTheDefaultsNumberOfSecondsAndTenWhenThatIsNegativeOrInfinite)
{
    const struct {
        const char* name;
        Value timeout;
        double grace;
    } cases[] = {
        {"a word, read as no number at all", Value("soon"), 0.0},
        {"a number in words", Value("4"), 4.0},
        {"negative", Value(-1.0), 10.0},
        {"not a number", Value(std::nan("")), 10.0},
        {"infinite", Value(std::numeric_limits<double>::infinity()), 10.0},
        {"an integer", Value(std::int64_t(3)), 3.0},
        {"a real", Value(2.5), 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One daemon serves all the cases, so the timeout has to be taken from the defaults anew
        // for a later disconnection; a value kept from start-up would fail from the second grace
        // onwards.
        ASSERT_TRUE(UserDefaults::standardDefaults()->set(std::string(LRNDaemon::kDisconnectedSessionTimeoutKey), c.timeout));
        auto transport = std::make_shared<InMemoryTransport>();
        auto session = openRemote(transport);
        ASSERT_TRUE(session);
        transport->interrupt(wentAway());
        // Brackets the moment of expiry: with 2.5 the session is still valid at 2.49 and gone at
        // 2.51. A grace of 0 has no earlier moment to check, so 0.02 seconds alone must be enough.
        if (c.grace > 0) {
            clock->advance(c.grace - 0.01);
            EXPECT_FALSE(session->isInvalidated());
        }
        clock->advance(0.02);
        EXPECT_TRUE(session->isInvalidated());
    }
}

TEST_F(LRNDaemonSessionTest, AnOrderlyCloseIsADisconnectionLoggedAtInfoLevel)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = openRemote(transport);
    ASSERT_TRUE(session);
    // Counted beforehand so that errors logged earlier do not matter; the message with back()
    // below is evaluated only if the counts differ.
    const std::size_t errorsBefore = log->messages(LogLevel::Error).size();
    transport->interrupt(wentAway());
    EXPECT_FALSE(session->isConnected());
    EXPECT_FALSE(session->isInvalidated());
    EXPECT_TRUE(log->contains("TASK SESSION DISCONNECTED"));
    EXPECT_TRUE(log->contains("TASK SESSION REMOTE DISCONNECTED"));
    EXPECT_EQ(log->messages(LogLevel::Error).size(), errorsBefore) << "nothing failed: " << log->messages(LogLevel::Error).back();
    clock->advance(10.0);
    EXPECT_TRUE(session->isInvalidated());
}

TEST_F(LRNDaemonSessionTest, OperationsOfASessionRunOnTheDaemonsQueueAndTheirFailuresAreLogged)
{
    auto session = openRemote(std::make_shared<InMemoryTransport>());
    ASSERT_TRUE(session);
    auto failing = std::make_shared<EndingOperation>(Error::make("TestDomain", 5));
    auto succeeding = std::make_shared<EndingOperation>(nullptr);
    session->enqueueOperation(failing);
    session->enqueueOperation(succeeding);
    runMainLoop();
    EXPECT_TRUE(failing->isFinished());
    EXPECT_TRUE(succeeding->isFinished());
    EXPECT_TRUE(log->contains("enqueued operation: EndingTestOperation"));
    const auto errors = log->messages(LogLevel::Error);
    // Both operations log under the same class name, so the domain and code are needed to pick out
    // the failure, which must be logged exactly once.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.starts_with("EndingTestOperation: Error Domain=TestDomain Code=5"); }),
              1);
}

TEST_F(LRNDaemonSessionTest, ARemoteRequestIsServedWithoutAClassAndItsContextIsNotALocalOne)
{
    auto transport = std::make_shared<InMemoryTransport>();
    auto session = openRemote(transport);
    ASSERT_TRUE(session);
    ErrorPtr error;
    // Asked for directly and never enqueued, so that the context can be inspected; the cast gives
    // null, and the test stops, if another kind of operation comes back.
    auto operation = daemon->operationForRequest(*daemon->server(), session, std::make_shared<OVKEmptyRequest>(), &error);
    auto dispatch = std::dynamic_pointer_cast<LRNPerformRequestOperation>(operation);
    ASSERT_TRUE(dispatch);
    EXPECT_FALSE(dispatch->context()->isLocalSession());
    // A remote session has no identifier to offer, so its UUID string serves as the token that
    // tells it apart.
    EXPECT_EQ(dispatch->context()->sessionIdentifier(), nullptr);
    EXPECT_EQ(dispatch->context()->sessionToken(), session->sessionUUID().string());

    // The same kind of request now takes the whole way over the transport. The number 1 ties the
    // request to its end message, and a null error there means it succeeded.
    transport->request(1, std::make_shared<OVKEmptyRequest>());
    runMainLoop();
    auto end = transport->endOf(1);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->error, nullptr);
}

}  // namespace
