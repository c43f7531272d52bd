#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/task/LMQError.h"
#include "tests/platform/orvellakit/LocalServiceTestSupport.h"

// The local service's guards against clients that hold on, crowd in or send faster than they read:
// its times on the run loop's manual clock, its counts of connections, back-pressure instead of
// cutting off a client that stays within the limits, and a client that closes only its end.

namespace {

using namespace localservice;
using Kind = RLYWireMessage::Kind;

const Value::Dictionary kAccessOnly{{std::string(kAccess), Value(true)}};
const Value::Dictionary kConfigurationOnly{{std::string(kConfiguration), Value(true)}};

// What the server told a client before closing: the handshake reply's error, if any.
ErrorPtr refusalOf(RawClient& client)
{
    std::optional<RLYWireMessage> told = client.next();
    if (!told || told->kind != Kind::HandshakeReply) return nullptr;
    return told->error;
}

TEST(LocalServiceLimits, AClientWithoutAHandshakeIsCutOffAfterTheHandshakeTimeOnly)
{
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    LMQConnection::Limits limits;
    limits.handshakeTimeout = 10.0;
    Service service(kAccessOnly, limits);

    RawClient silent(service.socketPath);
    RawClient introduced(service.socketPath);
    ASSERT_TRUE(silent.isConnected() && introduced.isConnected());
    introduced.handshake();
    ASSERT_TRUE(pump([&] { return service.listener->connectionCount() == 2; }));

    clock->advance(9.9);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(service.listener->connectionCount(), 2u) << "not before its time";
    clock->advance(0.2);
    ErrorPtr told = refusalOf(silent);
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->is(kLMQErrorDomain, kLMQErrorHandshakeTimedOut)) << told->description();
    EXPECT_TRUE(silent.waitForClose());
    ASSERT_TRUE(pump([&] { return service.listener->connectionCount() == 1; }));

    // The one that introduced itself is served long after.
    clock->advance(60.0);
    introduced.send(RLYWireMessage::makeRequest(1, makeRequest("echo", "still here")));
    std::optional<RLYWireMessage> end = introduced.next();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, Kind::End);
    EXPECT_EQ(end->result, result("still here"));
}

TEST(LocalServiceLimits, ClientsPastTheLimitsInAllOrOfOneUserAreToldAndLoggedOncePerMinute)
{
    struct Case {
        const char* what;
        std::size_t inAll;
        std::size_t ofOneUser;
        const char* logged;
    };
    // Every client of a test is of one user: the smaller of the two limits is the one met.
    const std::vector<Case> cases{
        {"limit in all", 2, 10, "connections are open, the most the local service takes"},
        {"limit of one user", 10, 2, "connections open, the most one user may"},
    };
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = TestLogSink::install();
        Service service(kAccessOnly);
        service.listener->setAdmissionLimits({c.inAll, c.ofOneUser});
        std::vector<std::unique_ptr<RawClient>> admitted;
        for (int i = 0; i < 2; ++i) {
            admitted.push_back(std::make_unique<RawClient>(service.socketPath));
            admitted.back()->handshake();
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            RawClient refused(service.socketPath);
            ErrorPtr told = refusalOf(refused);
            ASSERT_TRUE(told);
            EXPECT_TRUE(told->is(kLMQErrorDomain, kLMQErrorTooManyConnections)) << told->description();
            EXPECT_TRUE(refused.waitForClose());
        }
        const auto lines = log->messages(LogLevel::Error);
        ASSERT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("Refusing a connection") != std::string::npos; }), 1)
            << "one line for the first, the rest counted";
        EXPECT_TRUE(log->contains(c.logged));
        EXPECT_EQ(service.listener->connectionCount(), 2u) << "a refused client holds no place";

        // A place that comes free is taken again.
        admitted.pop_back();
        ASSERT_TRUE(pump([&] { return service.listener->connectionCount() == 1; }));
        RawClient next(service.socketPath);
        next.handshake();

        // A minute later the counted ones are named in one line.
        clock->advance(61.0);
        RawClient late(service.socketPath);
        EXPECT_TRUE(refusalOf(late));
        EXPECT_TRUE(log->contains("Refused 2 more connections of user"));
    }
}

// A configuration client that writes its calls before it reads any reply is slowed down (the
// service stops reading while the replies wait), not cut off: it gets every reply.
TEST(LocalServiceLimits, APipelinedBurstOfCallsIsAnsweredInFull)
{
    Service service(kConfigurationOnly);
    RawClient client(service.socketPath, false);
    ASSERT_TRUE(client.isConnected());
    constexpr int kCalls = 3000;
    std::vector<std::uint8_t> burst;
    ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeHandshake(RLYWireMessage::kConfigurationInterface, std::nullopt, {}), burst));
    for (int call = 1; call <= kCalls; ++call)
        ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeCall(call, "echo", {Value(call)}), burst));
    client.write(burst);
    // The service takes in what it can while nobody reads its replies.
    for (int previous = -1; previous != service.exported->calls.load();) {
        previous = service.exported->calls.load();
        RunLoop::main().runUntilIdle();
    }
    EXPECT_LT(service.exported->calls.load(), kCalls) << "reading stopped while the replies waited";

    client.startReading();
    std::optional<RLYWireMessage> reply = client.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Kind::HandshakeReply);
    for (int call = 1; call <= kCalls; ++call) {
        reply = client.next();
        ASSERT_TRUE(reply) << "closed before call " << call;
        ASSERT_EQ(reply->kind, Kind::Reply);
        ASSERT_EQ(reply->callID, call);
    }
    EXPECT_EQ(service.exported->calls.load(), kCalls);
}

// The owner's pause: what arrives meanwhile waits, unread, and is handed out in order afterwards.
TEST(LocalServiceLimits, AConnectionPausedByItsOwnerHandsOutNothingUntilResumed)
{
    Service service(kAccessOnly);
    RawClient client(service.socketPath);
    client.handshake();
    std::vector<std::uint8_t> requests;
    ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeRequest(1, makeRequest("pause")), requests));
    for (std::int64_t id = 2; id <= 4; ++id)
        ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeRequest(id, makeRequest("echo", std::to_string(id))), requests));
    client.write(requests);
    std::optional<RLYWireMessage> paused = client.next();
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->result, result("paused"));
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(service.server->received.size(), 2u) << "the handshake and the request that paused";

    service.server->transports.front()->setReadingPaused(false);
    for (std::int64_t id = 2; id <= 4; ++id) {
        std::optional<RLYWireMessage> end = client.next();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->requestID, id);
        EXPECT_EQ(end->result, result(std::to_string(id)));
    }
}

// A paused connection still notices its client hanging up, within the partial-frame time and
// without reading what it sent: the connection ends, and the listener counts it no longer. One
// that only shut down its writing side stays, to be answered.
TEST(LocalServiceLimits, AConnectionPausedByItsOwnerNoticesItsClientHangingUp)
{
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    LMQConnection::Limits limits;
    limits.partialFrameTimeout = 10.0;
    Service service(kAccessOnly, limits);
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hung up" : "half-closed");
        const std::size_t interruptions = service.server->interruptions.size();
        auto client = std::make_unique<RawClient>(service.socketPath);
        client->handshake();
        std::vector<std::uint8_t> requests;
        ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeRequest(1, makeRequest("pause")), requests));
        ASSERT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeRequest(2, makeRequest("echo", "never read")), requests));
        client->write(requests);
        std::optional<RLYWireMessage> paused = client->next();
        ASSERT_TRUE(paused);
        EXPECT_EQ(paused->result, result("paused"));
        const std::size_t received = service.server->received.size();

        if (!hangUp) {
            client->finishWriting();
            clock->advance(30.0);
            RunLoop::main().runUntilIdle();
            EXPECT_EQ(service.server->interruptions.size(), interruptions);
            EXPECT_EQ(service.listener->connectionCount(), 1u);
            service.server->transports.back()->invalidate();
            ASSERT_TRUE(pump([&] { return service.listener->connectionCount() == 0; }));
            continue;
        }
        client.reset();
        clock->advance(9.9);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(service.server->interruptions.size(), interruptions) << "not before its time";
        clock->advance(0.2);
        ASSERT_TRUE(pump([&] { return service.server->interruptions.size() > interruptions; })) << "the pause outlived its client";
        const ErrorPtr& why = service.server->interruptions.back();
        EXPECT_TRUE(why->is(kLMQErrorDomain, kLMQErrorConnectionFailed)) << why->description();
        EXPECT_EQ(service.server->received.size(), received) << "nothing more was read";
        ASSERT_TRUE(pump([&] { return service.listener->connectionCount() == 0; }));
    }
}

// A client that closes only its writing end is still answered; one that closes its socket is gone.
TEST(LocalServiceLimits, AHalfClosedClientIsAnsweredAndAClosedOneIsGone)
{
    Service service(kAccessOnly);
    service.server->answersHalfClosed = true;
    {
        RawClient client(service.socketPath);
        client.handshake();
        client.finishWriting();
        ASSERT_TRUE(pump([&] { return service.server->inputEnds.size() == 1; }));
        EXPECT_TRUE(service.server->interruptions.empty());
        auto& transport = *service.server->transports.back();
        ASSERT_TRUE(transport.sendMessage(RLYWireMessage::makeSessionNotification("still answered", {})));
        std::optional<RLYWireMessage> heard = client.next();
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->name, "still answered");
        transport.closeWhenFlushed();
        EXPECT_TRUE(client.waitForClose());
    }
    {
        RawClient client(service.socketPath);
        client.handshake();
    }
    ASSERT_TRUE(pump([&] { return !service.server->interruptions.empty(); }));
    EXPECT_TRUE(RLYTransport::isOrderlyClose(service.server->interruptions.back()));
    EXPECT_EQ(service.server->inputEnds.size(), 1u);
}

}  // namespace
