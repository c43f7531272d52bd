/*
 * Checks who hears a task operation's notifications, how a request is validated, and how a session
 * hands operations to its server's delegate until it is invalidated. Recorders stand at the
 * receiving end as delegate or client, and a parent operation passes its children's notifications
 * on as its own. In the session tests an operation goes from the session to the server's delegate
 * and from there into an operation queue, so the main run loop must be drained before the
 * operation is seen executing. The delegate writes down its calls, and the tests compare that list
 * as a whole.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYTransport.h"

namespace {

// What a recipient heard: who posted it (by address), the name and the user info.
struct Heard {
    // Serves for comparison only; it owns nothing and does not keep the operation alive.
    const RLYTaskOperation* sender;
    std::string name;
    Value::Dictionary userInfo;
};

// Either end of an operation's notifications; a test uses one instance per role.
class Recorder : public RLYTaskOperationClient, public RLYTaskOperationNotificationDelegate {
public:
    std::vector<Heard> heard;
    void operationDidPostNotification(RLYTaskOperation& operation, const std::string& name,
                                      const Value::Dictionary& userInfo) override
    {
        heard.push_back({&operation, name, userInfo});
    }
    void didPostNotificationWithName(RLYTaskOperation& sender, const std::string& name,
                                     const Value::Dictionary& userInfo) override
    {
        heard.push_back({&sender, name, userInfo});
    }
};

// A task operation that, as the parent of others, re-posts their notifications as its own.
class ParentOperation : public RLYTaskOperation, public RLYTaskOperationNotificationDelegate {
public:
    explicit ParentOperation(std::shared_ptr<Object> request) : RLYTaskOperation(std::move(request)) {}

    std::vector<std::string> heardFromChildren;
    void didPostNotificationWithName(RLYTaskOperation&, const std::string& name,
                                     const Value::Dictionary& userInfo) override
    {
        heardFromChildren.push_back(name);
        // Posting through the base makes this operation the sender and lets its own delegate or
        // client be chosen as the recipient, so the child no longer appears.
        postNotificationWithName(name, userInfo);
    }

protected:
    // Does nothing and ends nothing, which is why a queued operation is still executing after the
    // run loop has drained.
    void main() override {}
};

class RLYTaskOperationTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    // Shared by the operations of a test, so that request() can be checked to return the object it
    // was given.
    std::shared_ptr<Object> request = std::make_shared<Object>();

    std::shared_ptr<ParentOperation> makeOperation() { return std::make_shared<ParentOperation>(request); }
};

const Value::Dictionary kUserInfo{{"key", Value("value")}};

// A live delegate takes the notification and the client hears nothing. Without one, whether never
// set or already destroyed, it goes to the client, and with no live recipient it ends up in the
// log. In "delegate gone", for example, both are set, the delegate is destroyed before posting,
// and the client must hear it.
TEST_F(RLYTaskOperationTest, NotificationsGoToTheDelegateWhenOneIsSetElseToTheClient)
{
    // None was never set, Set is alive when the notification is posted, and Gone was set and then
    // destroyed before it.
    enum class Link { None, Set, Gone };
    const struct {
        const char* name;
        Link delegate, client;
        bool toDelegate, toClient;
    } cases[] = {
        {"delegate and client", Link::Set, Link::Set, true, false},
        {"client only", Link::None, Link::Set, false, true},
        {"delegate gone", Link::Gone, Link::Set, false, true},
        {"delegate only", Link::Set, Link::None, true, false},
        {"neither", Link::None, Link::None, false, false},
        {"client gone", Link::None, Link::Gone, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed anew for each case, so that a line logged by one case does not count for the
        // next.
        auto log = TestLogSink::install();
        auto operation = makeOperation();
        auto delegate = std::make_shared<Recorder>();
        auto client = std::make_shared<Recorder>();
        if (c.delegate != Link::None) operation->setNotificationDelegate(delegate);
        if (c.client != Link::None) operation->setClient(client);
        // The test drops its own pointer here. An operation that kept its delegate alive would
        // still deliver to it, and the client would then miss the notification this case expects
        // it to get.
        if (c.delegate == Link::Gone) delegate.reset();
        if (c.client == Link::Gone) client.reset();

        operation->postNotificationWithName("Changed", kUserInfo);

        // In the None cases the recorder exists without being connected, so it must have heard
        // nothing. In the Gone cases the pointer is null and there is nothing to look at.
        if (delegate) {
            ASSERT_EQ(delegate->heard.size(), c.toDelegate ? 1u : 0u);
            if (c.toDelegate) {
                EXPECT_EQ(delegate->heard[0].sender, operation.get());
                EXPECT_EQ(delegate->heard[0].name, "Changed");
                EXPECT_EQ(delegate->heard[0].userInfo, kUserInfo);
            }
        }
        if (client) {
            ASSERT_EQ(client->heard.size(), c.toClient ? 1u : 0u);
            if (c.toClient) {
                EXPECT_EQ(client->heard[0].sender, operation.get());
                EXPECT_EQ(client->heard[0].userInfo, kUserInfo);
            }
        }
        // Only an undelivered notification leaves its name in the log, so the last two cases
        // expect it there and the first four expect it to be absent.
        EXPECT_EQ(log->contains("Changed"), !c.toDelegate && !c.toClient);
    }
}

// Parent and child have the same client, which could therefore hear the change twice. The child's
// delegate takes precedence, so the client hears it once, with the parent as sender and the
// child's name and user info unchanged.
TEST_F(RLYTaskOperationTest, AChildsNotificationReachesTheClientOnceThroughItsParent)
{
    auto client = std::make_shared<Recorder>();
    auto parent = makeOperation();
    parent->setClient(client);
    auto child = makeOperation();
    // A child made for the same session still reports through its parent, not to the client.
    child->setClient(client);
    child->setNotificationDelegate(parent);

    child->postNotificationWithName("ChildChanged", kUserInfo);

    EXPECT_EQ(parent->heardFromChildren, std::vector<std::string>{"ChildChanged"});
    ASSERT_EQ(client->heard.size(), 1u);
    EXPECT_EQ(client->heard[0].sender, parent.get());
    EXPECT_EQ(client->heard[0].name, "ChildChanged");
    EXPECT_EQ(client->heard[0].userInfo, kUserInfo);
}

// A request object of the plainest kind passes and leaves the error null. A null request is
// refused with code 2, and the user info names the parameter at fault, "request".
TEST_F(RLYTaskOperationTest, BaseValidationAcceptsAnyRequestAndRefusesNone)
{
    ErrorPtr error;
    EXPECT_TRUE(RLYTaskOperation::validateRequest(request, &error));
    EXPECT_EQ(error, nullptr);

    EXPECT_FALSE(RLYTaskOperation::validateRequest(nullptr, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(RLYErrorDomain, 2));
    EXPECT_EQ(error->userInfo(), (Value::Dictionary{{"kRLYInvalidParameterErrorKey", Value("request")}}));

    // The error pointer is optional: a caller that wants only the verdict may pass null.
    EXPECT_FALSE(RLYTaskOperation::validateRequest(nullptr, nullptr));
}

// The cancel comes before the run loop has turned, so the operation ends without starting: the
// error is set and the result stays a null Value.
TEST_F(RLYTaskOperationTest, KeepsItsRequestAndEndsWith404WhenCancelledBeforeStart)
{
    auto queue = RLYOperationQueue::make();
    auto operation = makeOperation();
    EXPECT_EQ(operation->request(), request);
    queue->addOperation(operation);
    operation->cancel();
    RunLoop::main().runUntilIdle();

    ASSERT_NE(operation->error(), nullptr);
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, 404));
    EXPECT_EQ(operation->resultObject(), Value());
}

// The server's side of the sessions it holds, as the daemon sees it through its delegate.
class RecordingServerDelegate : public RLYTaskServerDelegate {
public:
    std::vector<std::string> calls;
    // Enqueued operations run here. If the delegate only recorded them, they would never start and
    // the test could not see them executing.
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make();

    bool shouldConnectWithTransport(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&,
                                    const std::shared_ptr<RLYTransport>&) override
    {
        calls.push_back("shouldConnect");
        return true;
    }
    void clientSessionDidConnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) override
    {
        calls.push_back("connect");
    }
    std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&,
                                                          const std::shared_ptr<Object>&, ErrorPtr*) override
    {
        calls.push_back("operationForRequest");
        // Makes no operation, since these tests hand theirs straight to the session instead of
        // sending a request.
        return nullptr;
    }
    void enqueueOperation(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                          const std::shared_ptr<RLYOperation>& operation) override
    {
        // Checks the session's link back to its server during the call and puts the outcome into
        // the recorded text, so a mismatch makes the comparison of calls fail.
        calls.push_back(std::string("enqueue ") + (session->server().get() == &server ? "own session" : "WRONG"));
        queue->addOperation(operation);
    }
    void didInterruptWithError(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&, const ErrorPtr&) override
    {
        calls.push_back("interrupt");
    }
    void clientSessionDidDisconnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) override
    {
        calls.push_back("disconnect");
    }
    void clientSessionDidInvalidate(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session) override
    {
        // Sampled during the call: the session must already report itself invalidated when the
        // delegate hears of it.
        calls.push_back(std::string("invalidate ") + (session->isInvalidated() ? "invalidated" : "STILL VALID"));
    }
};

// Keeps a count instead of a flag, so that a test can tell one invalidation from two.
class CountingTransport : public RLYTransport {
public:
    int invalidations = 0;
    void invalidate() override { ++invalidations; }
};

// Takes the clock, the request and makeOperation() from the operation fixture and adds a server
// whose delegate is set before the test body runs.
class RLYTaskSessionTest : public RLYTaskOperationTest {
protected:
    std::shared_ptr<RecordingServerDelegate> delegate = std::make_shared<RecordingServerDelegate>();
    std::shared_ptr<RLYTaskServer> server = RLYTaskServer::make();
    std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();

    void SetUp() override { server->setDelegate(delegate); }
};

// Follows one session through its life: listed by the server though not yet connected, then
// serving an operation, then invalidated. The second invalidate() must change nothing: the
// delegate is told once, the transport is invalidated once, and the error of the first call, code
// 4, is kept.
TEST_F(RLYTaskSessionTest, EnqueuedOperationsGoToTheServersDelegateUntilTheSessionIsInvalidated)
{
    auto session = RLYTaskSession::make(server, transport, {{"client", Value("pane")}});
    EXPECT_EQ(server->clientSessions(), std::vector{session});
    EXPECT_TRUE(server->connectedClientSessions().empty());
    EXPECT_EQ(session->clientUserInfo(), (Value::Dictionary{{"client", Value("pane")}}));

    auto served = makeOperation();
    session->enqueueOperation(served);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"enqueue own session"});
    EXPECT_TRUE(served->isExecuting());

    session->invalidateWithError(RLYErrorWithCodeAndUserInfo(4));
    session->invalidate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"enqueue own session", "invalidate invalidated"}));
    EXPECT_TRUE(server->clientSessions().empty());
    EXPECT_EQ(transport->invalidations, 1);
    EXPECT_EQ(session->transport(), nullptr);
    ASSERT_NE(session->invalidationError(), nullptr);
    EXPECT_TRUE(session->invalidationError()->is(RLYErrorDomain, 4));

    // Nobody runs what an invalidated session is given: it ends at once as cancelled.
    auto late = makeOperation();
    session->enqueueOperation(late);
    // Still the two calls from before, as the delegate is not asked about the late operation. Its
    // end is visible without draining the run loop.
    EXPECT_EQ(delegate->calls.size(), 2u);
    EXPECT_TRUE(late->isCanceled());
    ASSERT_NE(late->error(), nullptr);
    EXPECT_TRUE(late->error()->is(RLYErrorDomain, 404));
}

// Invalidating the server reaches both sessions, the one without a transport included, and tells
// the delegate once for each. A session made afterwards comes back already invalidated, is not
// listed and causes no call, so the total stays at 2.
TEST_F(RLYTaskSessionTest, AnInvalidatedServerInvalidatesItsSessionsAndTakesNoMore)
{
    auto first = RLYTaskSession::make(server, transport, {});
    auto second = RLYTaskSession::make(server, nullptr, {});
    EXPECT_NE(first->sessionUUID(), second->sessionUUID());

    server->invalidate();
    EXPECT_TRUE(first->isInvalidated());
    EXPECT_TRUE(second->isInvalidated());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"invalidate invalidated", "invalidate invalidated"}));

    auto refused = RLYTaskSession::make(server, std::make_shared<CountingTransport>(), {});
    EXPECT_TRUE(refused->isInvalidated());
    EXPECT_TRUE(server->clientSessions().empty());
    EXPECT_EQ(delegate->calls.size(), 2u);
}

}  // namespace
