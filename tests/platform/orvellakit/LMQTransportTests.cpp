/*
 * Runs the local socket transport end to end, with clients that range from a full task session
 * down to raw bytes. A Service brings up a listener with its policy file and a server that records
 * what reaches it. A test sends something and then pumps the loop until a recorder, an observer or
 * the server's lists show the outcome, so answers can be checked only after a pump. The tests
 * cover message order, errors that end one connection while others go on, admission by
 * entitlement, and the care of the socket file and its directory.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/TestLogSink.h"
#include "tests/platform/orvellakit/ConnectionRecorder.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/foundation/AsioSupport.h"
#include "tests/platform/orvellakit/LocalServiceTestSupport.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace localservice;
using Kind = RLYWireMessage::Kind;
using Bytes = std::vector<std::uint8_t>;

// A Service given these entitlements admits its client to the task interface and not to the
// configuration interface.
const Value::Dictionary kAccessOnly{{std::string(kAccess), Value(true)}};

// Sets the delegate and sends the handshake before resume, so that the recorder is in place for
// the reply and the handshake is the first message out. If it cannot connect, it records a test
// failure and returns nullptr, so callers check the result before they go on.
std::shared_ptr<LMQConnection> open(const Service& service, const std::shared_ptr<ConnectionRecorder>& recorder, std::string_view interfaceName)
{
    ErrorPtr error;
    auto connection = LMQConnection::connect(service.socketPath, {"LMQTestResult"}, &error);
    EXPECT_TRUE(connection) << (error ? error->description() : "");
    if (!connection) return nullptr;
    connection->setDelegate(recorder);
    EXPECT_TRUE(connection->send(RLYWireMessage::makeHandshake(interfaceName, UUID::random(), {{"client", Value("test")}})));
    connection->resume();
    return connection;
}

// A client session that keeps being served while other connections misbehave.
class Bystander : public RLYTaskClientSessionDelegate {
public:
    explicit Bystander(const Service& service)
        : session(RLYTaskClientSession::make(service.socketPath, std::string(RLYWireMessage::kTaskInterface), {}, {"LMQTestResult"}))
    {
    }
    // The caller passes the shared_ptr that owns this object, because setDelegate needs one and
    // the constructor could not supply it. A failed ASSERT returns from this method alone; the
    // calling test carries on.
    void start(const std::shared_ptr<Bystander>& self)
    {
        session->setDelegate(self);
        ASSERT_TRUE(session->connect());
        ASSERT_TRUE(pump([&] { return session->isConnected(); }));
    }
    // One request served end to end.
    void expectServed(const std::string& text)
    {
        // Pumps until the operation finishes, so one call exercises client, socket and server
        // together. An operation that failed is finished too, hence the look at its error before
        // its result.
        auto operation = std::make_shared<RLYTaskClientOperation>(makeRequest("echo", text));
        session->enqueueOperation(operation);
        ASSERT_TRUE(pump([&] { return operation->isFinished(); }));
        ASSERT_FALSE(operation->error()) << operation->error()->description();
        EXPECT_EQ(operation->resultObject(), result(text));
    }
    void clientSessionDidConnect(RLYTaskClientSession&) override {}
    void didReceiveNotification(RLYTaskClientSession&, const std::string&, const Value::Dictionary&) override {}
    // An interruption or invalidation of this session fails the test, so trouble that spills over
    // from another connection is noticed even between two requests.
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr& error) override { ADD_FAILURE() << error->description(); }
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr&) override { ADD_FAILURE() << "invalidated"; }

    std::shared_ptr<RLYTaskClientSession> session;
};

TEST(LMQTransport, EveryMessageKindCrossesTheSocket)
{
    Service service(kAccessOnly);
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = open(service, recorder, RLYWireMessage::kTaskInterface);
    ASSERT_TRUE(connection);
    // Waits for n messages in total since the connection opened, not for n new ones. The indexes
    // below depend on that: 1 is the handshake reply, 4 adds the three messages of the progress
    // request, 7 adds three more and 8 the invalidate.
    auto count = [&](std::size_t n) { return pump([&] { return recorder->messages.size() >= n; }); };

    ASSERT_TRUE(count(1));
    EXPECT_EQ(recorder->messages[0].kind, Kind::HandshakeReply);
    EXPECT_EQ(Value(recorder->messages[0].userInfo), Value(kServerUserInfo));
    ASSERT_EQ(service.server->handshakes.size(), 1u);
    EXPECT_EQ(Value(service.server->handshakes[0].userInfo), Value(Value::Dictionary{{"client", Value("test")}}));

    // request -> progress, request notification, end
    ASSERT_TRUE(connection->send(RLYWireMessage::makeRequest(1, makeRequest("progress"))));
    ASSERT_TRUE(count(4));
    EXPECT_EQ(recorder->messages[1].kind, Kind::Progress);
    EXPECT_EQ(recorder->messages[1].completedUnitCount, 1);
    EXPECT_EQ(recorder->messages[1].totalUnitCount, 3);
    EXPECT_EQ(recorder->messages[2].kind, Kind::RequestNotification);
    EXPECT_EQ(recorder->messages[2].name, "halfway");
    EXPECT_EQ(recorder->messages[3].kind, Kind::End);
    EXPECT_EQ(recorder->messages[3].result, result("done"));

    // request notification and cancel to an open request; session notification both ways
    ASSERT_TRUE(connection->send(RLYWireMessage::makeRequest(2, makeRequest("wait"))));
    ASSERT_TRUE(connection->send(RLYWireMessage::makeRequestNotification(2, "hello", {{"n", Value(1)}})));
    ASSERT_TRUE(connection->send(RLYWireMessage::makeCancel(2)));
    ASSERT_TRUE(connection->send(RLYWireMessage::makeSessionNotification("ping", {{"null", Value()}})));
    ASSERT_TRUE(count(7));
    EXPECT_EQ(recorder->messages[4].name, "echo:hello");
    EXPECT_EQ(recorder->messages[5].kind, Kind::End);
    // A cancelled request is still answered with an End, here carrying the cancelled error, so a
    // client can wait for End whatever became of its request.
    EXPECT_TRUE(recorder->messages[5].error->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_EQ(recorder->messages[6].kind, Kind::SessionNotification);
    // The null must arrive as a key with a null value; it may not drop out on the way to the
    // server or back.
    EXPECT_EQ(Value(recorder->messages[6].userInfo), Value(Value::Dictionary{{"null", Value()}}));

    // invalidate, after which the server closes
    ASSERT_TRUE(connection->send(RLYWireMessage::makeRequest(3, makeRequest("invalidate"))));
    ASSERT_TRUE(count(8));
    EXPECT_EQ(recorder->messages[7].kind, Kind::Invalidate);
    EXPECT_TRUE(recorder->messages[7].error->is(RLYErrorDomain, 4));
    ASSERT_TRUE(pump([&] { return recorder->closed; }));
    EXPECT_TRUE(recorder->closeError->is(kLMQErrorDomain, kLMQErrorConnectionClosed));
    EXPECT_TRUE(service.server->interruptions.empty()) << "the server ended it itself";

    // call -> reply, on the configuration interface
    service.grant({{std::string(kConfiguration), Value(true)}});
    // The new entitlements are tried on a new connection with a recorder of its own, whose
    // messages count from 0 again.
    auto configurationRecorder = std::make_shared<ConnectionRecorder>();
    auto configuration = open(service, configurationRecorder, RLYWireMessage::kConfigurationInterface);
    ASSERT_TRUE(configuration);
    ASSERT_TRUE(configuration->send(RLYWireMessage::makeCall(9, "fetchConfiguration", {Value(1)})));
    ASSERT_TRUE(pump([&] { return configurationRecorder->messages.size() >= 2; }));
    EXPECT_EQ(configurationRecorder->messages[0].kind, Kind::HandshakeReply);
    EXPECT_FALSE(configurationRecorder->messages[0].error);
    EXPECT_EQ(configurationRecorder->messages[1].kind, Kind::Reply);
    EXPECT_EQ(configurationRecorder->messages[1].callID, 9);
    EXPECT_EQ(Value(configurationRecorder->messages[1].values), Value(Value::Array{Value("fetchConfiguration"), Value(1)}));
    configuration->invalidate();
}

// Puts the payload's length in front as four bytes, most significant first: 300 bytes give 00 00
// 01 2C. The length does not include those four bytes. The payload is not examined, so content
// that does not decode can be framed as well.
Bytes frameOf(const Bytes& payload)
{
    const auto n = static_cast<std::uint32_t>(payload.size());
    Bytes frame{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// Frames a well-formed message with RLYFraming, for cases where the content is sound and only its
// timing, direction or identifier is wrong.
Bytes frameOf(const RLYWireMessage& message)
{
    Bytes frame;
    EXPECT_TRUE(RLYFraming::appendFrame(message, frame));
    return frame;
}

// Each case runs against a service that also serves a bystander. The offender writes its bytes, is
// told the reason if there is one, and sees the connection close; after that the bystander must
// still get an answer.
TEST(LMQTransport, BadInputEndsOnlyThatConnection)
{
    // The cases that wait for the stalled-frame timer get a short limit and let the real clock
    // run it (LocalServiceLimitsTests drives the same timers on the manual clock). The others keep
    // the default, far past the pump's guard, so that a loop starved under load cannot hit the
    // timer before it reads the close, nor cut off the server's last word (its flush is bounded
    // by the same limit).
    LMQConnection::Limits shortLimits;
    shortLimits.partialFrameTimeout = 0.2;
    Service service(kAccessOnly);
    Service stallingService(kAccessOnly, shortLimits);
    auto bystander = std::make_shared<Bystander>(service);
    bystander->start(bystander);
    auto stallingBystander = std::make_shared<Bystander>(stallingService);
    stallingBystander->start(stallingBystander);

    // The tail is appended by hand so that the payload can name a class, Nope, that the server
    // does not allow.
    const Bytes objectNotAllowed = [] {
        Bytes payload{std::uint8_t(Kind::SessionNotification)};
        RLYWireCoder::encode(Value("name"), payload);
        payload.insert(payload.end(), {0x09, 0, 0, 0, 1, 0, 0, 0, 1, 'k', 0x0A, 0, 0, 0, 4, 'N', 'o', 'p', 'e', 0, 0, 0, 0});
        return payload;
    }();
    const Bytes undecodable = {std::uint8_t(Kind::Cancel), 0x05, 0, 0, 0, 1, '1'};
    const Bytes unknownKind = {0x20, 0x00};
    // Both requests carry identifier 7 and go out in one write. The first asks for "wait", which
    // stays open until it is cancelled, so its identifier is still taken when the second is read.
    const Bytes duplicateRequests = [] {
        Bytes bytes = frameOf(RLYWireMessage::makeRequest(7, makeRequest("wait")));
        Bytes again = frameOf(RLYWireMessage::makeRequest(7, makeRequest("wait")));
        bytes.insert(bytes.end(), again.begin(), again.end());
        return bytes;
    }();

    // One way to misbehave and what must follow from it. With code 0 the field told is not looked
    // at, because the client then gets no message and only sees the close.
    struct Case {
        const char* what;
        bool handshakeFirst;
        Bytes bytes;
        bool thenStop;             // half-close after writing
        Kind told;                 // what the server answers before it closes
        std::int64_t code;         // in kRLYWireErrorDomain; 0: the server says nothing
        bool stalls = false;       // waits for the partial-frame timer
    };
    // The first case announces 0x01000001 bytes, one more than 16 MiB, and sends none of them, so
    // the frame has to be refused on its length alone. A client that has not completed its
    // handshake hears the reason in a HandshakeReply; after the handshake it comes as an
    // Invalidate.
    const std::vector<Case> cases{
        {"frame over the size limit", true, {0x01, 0x00, 0x00, 0x01}, false, Kind::Invalidate, kRLYWireErrorTooLarge},
        {"empty frame", true, {0, 0, 0, 0}, false, Kind::Invalidate, kRLYWireErrorMalformed},
        {"frame that does not decode", true, frameOf(undecodable), false, Kind::Invalidate, kRLYWireErrorMalformed},
        {"unknown message kind", true, frameOf(unknownKind), false, Kind::Invalidate, kRLYWireErrorUnknownMessageKind},
        {"object of a class not allowed", true, frameOf(objectNotAllowed), false, Kind::Invalidate, kRLYWireErrorClassNotAllowed},
        {"second handshake", true, frameOf(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, std::nullopt, {})), false,
         Kind::Invalidate, kRLYWireErrorUnexpectedMessage},
        {"request before the handshake", false, frameOf(RLYWireMessage::makeRequest(1, makeRequest("echo"))), false,
         Kind::HandshakeReply, kRLYWireErrorUnexpectedMessage},
        {"message of the server's direction", true, frameOf(RLYWireMessage::makeEnd(1, Value(), nullptr)), false, Kind::Invalidate,
         kRLYWireErrorUnexpectedMessage},
        {"duplicate request identifier", true, duplicateRequests, false, Kind::Invalidate, kRLYWireErrorDuplicateIdentifier},
        {"client that stops mid-frame", true, {0x00, 0x00, 0x10}, false, Kind::Invalidate, kRLYWireErrorPartialFrameTimeout, true},
        {"client that stops before its handshake completes", false, {0x00}, false, Kind::HandshakeReply, kRLYWireErrorPartialFrameTimeout,
         true},
        {"client that closes mid-frame", true, {0x00, 0x00, 0x10, 0x00, 0x01}, true, Kind::Invalidate, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Service& on = c.stalls ? stallingService : service;
        // The list grows from case to case because the cases share a service. Taking its size
        // before the client connects lets the wait below recognise the new entry, which back()
        // then reads.
        const std::size_t interruptionsBefore = on.server->interruptions.size();
        RawClient raw(on.socketPath);
        ASSERT_TRUE(raw.isConnected());
        if (c.handshakeFirst) raw.handshake();
        raw.write(c.bytes);
        // Ends the client's output but leaves its reading side open, so the server's close can
        // still be observed. The case that does this announces 0x1000 bytes, which is 4096, and
        // delivers one.
        if (c.thenStop) raw.finishWriting();
        if (c.code) {
            std::optional<RLYWireMessage> told = raw.next();
            ASSERT_TRUE(told);
            EXPECT_EQ(told->kind, c.told);
            ASSERT_TRUE(told->error);
            EXPECT_TRUE(told->error->is(kRLYWireErrorDomain, c.code)) << told->error->description();
        }
        // The close is awaited in every case, so a server that reports the error but keeps the
        // connection open fails too.
        EXPECT_TRUE(raw.waitForClose());

        // The session's transport hears why: a broken protocol invalidates, a client gone may return.
        ASSERT_TRUE(pump([&] { return on.server->interruptions.size() > interruptionsBefore; }));
        const ErrorPtr& interruption = on.server->interruptions.back();
        if (c.code) {
            // The session gets one general code that says it cannot resume; the wire error that
            // the client was told lies beneath it as the underlying error.
            EXPECT_TRUE(interruption->is(RLYErrorDomain, RLYLMQTransport::kInvalidatingInterruptionCode)) << interruption->description();
            ASSERT_TRUE(interruption->underlyingError());
            EXPECT_TRUE(interruption->underlyingError()->is(kRLYWireErrorDomain, c.code));
        } else {
            // A close in the middle of a frame is no orderly close, but the client may come back.
            EXPECT_TRUE(interruption->is(kLMQErrorDomain, kLMQErrorConnectionFailed)) << interruption->description();
        }
        (c.stalls ? stallingBystander : bystander)->expectServed(c.what);
    }
    bystander->session->invalidate();
    stallingBystander->session->invalidate();
}

// Counts the entries of /proc/self/task, which holds one directory for each thread of the process.
// This ties the test to Linux.
std::size_t threadCount()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

TEST(LMQTransport, FramesOfEverySizeAreReadWholeOnTheMainThread)
{
    Service service(kAccessOnly);
    auto bystander = std::make_shared<Bystander>(service);
    bystander->start(bystander);
    // Both ends run on this thread's loop: serving them starts no thread.
    const std::size_t threads = threadCount();
    // Around the read buffer's size and far past it, both ways: each frame is taken in as many
    // reads as it needs and arrives whole.
    for (std::size_t size : {std::size_t(1), std::size_t(64 * 1024 - 64), std::size_t(64 * 1024 + 1), std::size_t(3 * 1024 * 1024 + 7)}) {
        std::string text(size, 'x');
        // Marks every 4093rd byte with a letter that depends on its position: index 0 gives 'a',
        // index 4093 gives 4093 % 26 = 11 and so 'l'. The step does not divide 64 KiB, so the
        // marks fall at different places in successive blocks, and a block that was swapped or
        // repeated would not compare equal.
        for (std::size_t i = 0; i < size; i += 4093) text[i] = static_cast<char>('a' + i % 26);
        SCOPED_TRACE(size);
        bystander->expectServed(text);
    }
    // The first count was taken after the bystander had connected, so threads started during setup
    // do not matter, only those that serving the frames would add.
    EXPECT_EQ(threadCount(), threads);
    bystander->session->invalidate();
}

TEST(LMQTransport, APeerThatDoesNotReadIsCutOff)
{
    // Small limits let the flood reach them soon. Whether 8 messages or 1 MiB is passed first, the
    // server has to give the client up instead of queuing on.
    LMQConnection::Limits limits;
    limits.maximumQueuedMessages = 8;
    limits.maximumQueuedBytes = 1024 * 1024;
    Service service(kAccessOnly, limits);
    auto bystander = std::make_shared<Bystander>(service);
    bystander->start(bystander);

    // A raw socket that asks for a flood and never reads it.
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy writes no terminator when it fills its limit. The zeroed address and a limit one
    // byte short of the array keep sun_path terminated.
    std::strncpy(address.sun_path, service.socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Bytes bytes = frameOf(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, std::nullopt, {}));
    Bytes request = frameOf(RLYWireMessage::makeRequest(1, makeRequest("flood")));
    bytes.insert(bytes.end(), request.begin(), request.end());
    // Handshake and request go out together, because this client never reads the reply it would
    // otherwise wait for. MSG_NOSIGNAL turns a closed peer into an error return; without it a
    // SIGPIPE could end the whole test run.
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));

    ASSERT_TRUE(pump([&] { return !service.server->interruptions.empty(); }));
    ASSERT_TRUE(service.server->floodError);
    // The same wire error must show in two places: in the server's floodError and, as the
    // underlying error, in the interruption.
    EXPECT_TRUE(service.server->floodError->is(kRLYWireErrorDomain, kRLYWireErrorPeerNotReading));
    EXPECT_TRUE(service.server->interruptions[0]->underlyingError()->is(kRLYWireErrorDomain, kRLYWireErrorPeerNotReading));
    // Cutting off the client that does not read must leave the other connection of the same
    // service working.
    bystander->expectServed("still here");
    ::close(socket);
    bystander->session->invalidate();
}

// MARK: - Admission

class Observer : public RLYTaskClientSessionDelegate {
public:
    void clientSessionDidConnect(RLYTaskClientSession&) override { connected = true; }
    void didReceiveNotification(RLYTaskClientSession&, const std::string&, const Value::Dictionary&) override {}
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr& error) override { ended = error; }
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr& error) override
    {
        invalidated = true;
        ended = error;
    }
    bool connected = false;
    bool invalidated = false;
    // Set by an interruption as well as by an invalidation; the invalidated flag tells the two
    // apart.
    ErrorPtr ended;
};

// The text has to match the logged line to the letter, since the test searches for an equal entry.
// The process ID is the test's own because client and server share one process here.
std::string denial()
{
    return "Denying connection from (" + std::to_string(::getpid()) +
           ") as it lacks a valid entitlement (com.quillon.learnerd-access or com.quillon.learnerd.configuration).";
}

TEST(LMQTransport, AdmissionFollowsThePolicy)
{
    // WrongInterface is a client that was let in but asked for an interface it does not get;
    // Refused is one that was not let in. The two arrive as errors of different domains, the
    // wire's and the LMQ one.
    enum class Outcome { Task, Configuration, WrongInterface, Refused };
    enum class Policy { Grants, WritableByOthers, Missing };
    struct Case {
        const char* what;
        Value::Dictionary entitlements;
        Policy policy;
        std::string_view asks;
        Outcome outcome;
    };
    const Value::Dictionary both{{std::string(kAccess), Value(true)}, {std::string(kConfiguration), Value(true)}};
    const Value::Dictionary configurationOnly{{std::string(kConfiguration), Value(true)}};
    // Only a Boolean true grants: the string "YES" and the number 1 are refused just as false is.
    // A client with both entitlements gets the task interface, so its request for configuration
    // ends as WrongInterface. The two bad policies are paired with both entitlements, so that the
    // state of the file alone explains the refusal.
    const std::vector<Case> cases{
        {"access", kAccessOnly, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::Task},
        {"access, asking for configuration", kAccessOnly, Policy::Grants, RLYWireMessage::kConfigurationInterface, Outcome::WrongInterface},
        {"configuration", configurationOnly, Policy::Grants, RLYWireMessage::kConfigurationInterface, Outcome::Configuration},
        {"configuration, asking for tasks", configurationOnly, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::WrongInterface},
        {"both", both, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::Task},
        {"both, asking for configuration", both, Policy::Grants, RLYWireMessage::kConfigurationInterface, Outcome::WrongInterface},
        {"access false", {{std::string(kAccess), Value(false)}}, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::Refused},
        {"access as a string", {{std::string(kAccess), Value("YES")}}, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::Refused},
        {"access as a number", {{std::string(kAccess), Value(1)}}, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::Refused},
        {"no entitlement", {}, Policy::Grants, RLYWireMessage::kTaskInterface, Outcome::Refused},
        {"policy writable by others", both, Policy::WritableByOthers, RLYWireMessage::kTaskInterface, Outcome::Refused},
        {"missing policy", both, Policy::Missing, RLYWireMessage::kTaskInterface, Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Installed before the service exists, so that messages logged while it starts are caught
        // too.
        auto log = TestLogSink::install();
        Service service(c.entitlements);
        // 0646 gives others the write bit. The policy is changed or removed after the service has
        // started and before the client connects, so a refusal shows that the file's state counts
        // at the time of the connection.
        if (c.policy == Policy::WritableByOthers) ::chmod(service.policyPath.c_str(), 0646);
        if (c.policy == Policy::Missing) std::filesystem::remove(service.policyPath);

        auto observer = std::make_shared<Observer>();
        auto session = RLYTaskClientSession::make(service.socketPath, std::string(c.asks), {}, {"LMQTestResult"});
        session->setDelegate(observer);
        ASSERT_TRUE(session->connect());
        // connect succeeds even for clients that are then refused, because the verdict comes later
        // over the connection. The wait therefore accepts either outcome and the switch sorts
        // them.
        ASSERT_TRUE(pump([&] { return observer->connected || observer->invalidated; }));

        switch (c.outcome) {
        case Outcome::Task: {
            EXPECT_TRUE(observer->connected);
            EXPECT_EQ(Value(session->serverUserInfo()), Value(kServerUserInfo));
            auto operation = std::make_shared<RLYTaskClientOperation>(makeRequest("echo", "admitted"));
            session->enqueueOperation(operation);
            ASSERT_TRUE(pump([&] { return operation->isFinished(); }));
            EXPECT_EQ(operation->resultObject(), result("admitted"));
            break;
        }
        case Outcome::Configuration: {
            EXPECT_TRUE(observer->connected);
            // An optional, because an empty array would be an answer as well. The callback holds
            // it by reference and runs during the pump that follows, while it is still in scope.
            std::optional<Value::Array> values;
            session->call("fetchConfigurationType", {}, [&](Value::Array answer, ErrorPtr) { values = std::move(answer); });
            ASSERT_TRUE(pump([&] { return values.has_value(); }));
            EXPECT_EQ(Value(*values), Value(Value::Array{Value("fetchConfigurationType")}));
            // A client of the configuration interface must not reach the task server, so no task
            // transport may have been handed to it.
            EXPECT_TRUE(service.server->transports.empty());
            break;
        }
        case Outcome::WrongInterface:
            EXPECT_TRUE(observer->invalidated);
            ASSERT_TRUE(observer->ended);
            EXPECT_TRUE(observer->ended->is(kRLYWireErrorDomain, kRLYWireErrorInterfaceUnavailable)) << observer->ended->description();
            EXPECT_EQ(service.exported->calls.load(), 0);
            break;
        case Outcome::Refused:
            EXPECT_TRUE(observer->invalidated);
            ASSERT_TRUE(observer->ended);
            EXPECT_TRUE(observer->ended->is(kLMQErrorDomain, kLMQErrorNotEntitled)) << observer->ended->description();
            EXPECT_TRUE(service.server->transports.empty());
            {
                const std::vector<std::string> errors = log->messages(LogLevel::Error);
                EXPECT_NE(std::find(errors.begin(), errors.end(), denial()), errors.end());
            }
            break;
        }
        if (c.policy != Policy::Grants) {
            // An unusable policy is logged in addition to the denial, which tells it apart from a
            // client that merely lacks the entitlement.
            EXPECT_TRUE(log->contains("admits nobody"));
        }
        session->invalidate();
    }
}

// MARK: - The socket

TEST(LMQTransport, TheSocketIsOpenToEveryUserAndCleanedUp)
{
    Service service(kAccessOnly);
    struct stat status {};
    ASSERT_EQ(::lstat(service.socketPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // On Linux connecting to a socket file needs write permission on it, so 0666 lets every local
    // user try; the entitlements then decide who is admitted.
    EXPECT_EQ(status.st_mode & 0777, 0666u);
    ASSERT_EQ(::stat(service.socketPath.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0011u) << "others may search the directory, not list or write it";

    // A second listener on the same path finds it served.
    auto second = LMQListener::make(service.socketPath, service.policyPath);
    ErrorPtr error;
    // A socket file already at the path is replaced only when nobody listens on it, as the next
    // test shows. Here the first listener still does, so resume fails.
    EXPECT_FALSE(second->resume(&error));
    EXPECT_TRUE(error->is(kLMQErrorDomain, kLMQErrorAddressInUse));

    service.listener->invalidate();
    // Nothing is pumped between the two lines, so invalidate must have removed the file by the
    // time it returns.
    EXPECT_FALSE(std::filesystem::exists(service.socketPath));
}

TEST(LMQTransport, AStaleSocketIsReplacedAndAnythingElseIsLeftAlone)
{
    TemporaryDirectory root;
    const auto stale = root / "stale";
    {
        // A socket nobody listens on any more.
        int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        // bind creates the socket file and close does not remove it, so what remains is the kind
        // of file a server leaves behind when it dies.
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
    }
    // No policy file exists under this root; a listener starts without one all the same.
    auto listener = LMQListener::make(stale, root / "policy");
    ErrorPtr error;
    EXPECT_TRUE(listener->resume(&error)) << (error ? error->description() : "");
    listener->invalidate();

    root.writeFile("file", "keep me");
    auto onFile = LMQListener::make(root / "file", root / "policy");
    EXPECT_FALSE(onFile->resume(&error));
    EXPECT_TRUE(error->is(kLMQErrorDomain, kLMQErrorAddressInUse));
    // A regular file at the path is reported as an address in use, and its content has to survive:
    // a listener that deleted whatever it found there could destroy data.
    EXPECT_EQ(root.readFile("file"), "keep me");

    // The file name alone has the maximum length, so with the directory in front the path is too
    // long wherever the temporary directory lies.
    auto tooLong = LMQListener::make(root / std::string(DaemonSettings::kMaximumSocketPathLength, 'x'), root / "policy");
    EXPECT_FALSE(tooLong->resume(&error));
    EXPECT_TRUE(error->is(kLMQErrorDomain, kLMQErrorSocketPathTooLong));
}

TEST(LMQTransport, TheServiceManagersSocketIsTakenOver)
{
    // Descriptor 3 may be open already (the test runner's); it is put back afterwards.
    const int saved = ::fcntl(3, F_GETFD) != -1 ? ::fcntl(3, F_DUPFD_CLOEXEC, 10) : -1;
    // Puts descriptor 3 back on every way out, including the early return of a failed ASSERT.
    // Declared before the Service, it is destroyed after it. A negative saved means that 3 was
    // closed at the start and there is nothing to restore.
    struct Restore {
        int saved;
        ~Restore()
        {
            if (saved < 0) return;
            ::dup2(saved, 3);
            ::close(saved);
        }
    } restore{saved};
    TemporaryDirectory root;
    const auto path = root / "passed";
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(descriptor, 4), 0);
    // Socket activation passes descriptors from number 3 upwards, so the listening socket has to
    // sit there. If socket() returned 3 already there is nothing to move, and closing it would
    // close the very socket to be passed.
    if (descriptor != 3) {
        ASSERT_EQ(::dup2(descriptor, 3), 3);
        ::close(descriptor);
    }
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("LISTEN_FDS", "1", 1);

    // Bound elsewhere than the listener's own path: what it serves is the passed socket.
    Service service(kAccessOnly);
    // The variable is gone once the socket has been taken over, so a later listener or a child
    // process does not claim descriptor 3 again.
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(service.socketPath));
    auto observer = std::make_shared<Observer>();
    // Connects to the path of the passed socket; the service has to answer there, although its own
    // path was not created.
    auto session = RLYTaskClientSession::make(path, std::string(RLYWireMessage::kTaskInterface), {}, {});
    session->setDelegate(observer);
    ASSERT_TRUE(session->connect());
    ASSERT_TRUE(pump([&] { return observer->connected; }));
    session->invalidate();
    // Any descriptor opened meanwhile would take 3 once it is free, and the server's end logs its
    // close on the I/O thread, which may open the time zone's file: the check waits for it.
    ASSERT_TRUE(pump([&] { return !service.server->interruptions.empty(); }));

    // The listener closes its descriptor on the I/O thread; only after that may 3 be put back.
    service.listener->invalidate();
    // Atomic because the I/O thread sets it while the main thread reads it.
    std::atomic<bool> closed{false};
    // Posted after invalidate, so it runs behind the listener's close on the same I/O context. The
    // empty block handed to the main loop wakes it, so that pump tests the flag again.
    asio::post(RunLoop::main().ioContext(), [&] {
        closed = true;
        RunLoop::main().execute([] {});
    });
    ASSERT_TRUE(pump([&] { return closed.load(); }));
    // F_GETFD fails on a closed descriptor, so this shows that the listener closed the socket it
    // was given.
    EXPECT_EQ(::fcntl(3, F_GETFD), -1);
}

// A client reaches the socket only through a directory that nobody but its owner can change.
TEST(LMQTransport, AClientRefusesASocketDirectoryThatIsALinkOrOpenToOthers)
{
    Service service(kAccessOnly);
    TemporaryDirectory other;
    const std::filesystem::path link = other / "link";
    std::filesystem::create_directory_symlink(service.socketPath.parent_path(), link);
    const std::filesystem::path open = other / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // chmod is not subject to the umask, so the directory really ends up writable by others,
    // whatever mask the test runs under.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    struct Case {
        std::filesystem::path socket;
        const char* says;
    };
    // The link leads to a working socket, so only the link itself can be the reason for the first
    // refusal. In the second directory there is no socket at all, yet the message must name the
    // permissions, which shows that the directory is checked before the socket is tried.
    const Case cases[] = {
        {link / service.socketPath.filename(), "it is a symbolic link"},
        {open / "socket", "others can write to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket.string());
        ErrorPtr error;
        EXPECT_FALSE(LMQConnection::connect(c.socket, {}, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(kLMQErrorDomain, kLMQErrorCannotConnect));
        // Both refusals carry the same code, so only the description tells which check made them.
        EXPECT_NE(error->localizedDescription().find(c.says), std::string::npos) << error->description();
    }
    ErrorPtr error;
    // By its real path the same socket connects, so the refusals above come from the directory
    // check and not from a service that is down.
    auto direct = LMQConnection::connect(service.socketPath, {}, &error);
    EXPECT_TRUE(direct) << (error ? error->description() : "");
    if (direct) direct->invalidate();
}

TEST(LMQTransport, TransactionsAreCounted)
{
    // The count covers the whole process, where other transactions may still be open, so the test
    // compares with the value at the start and not with 0.
    const std::size_t before = LMQTransaction::openCount();
    {
        LMQTransaction first;
        // Held by pointer so that it can end before its scope does, which shows the count falling
        // one at a time.
        auto second = std::make_unique<LMQTransaction>();
        EXPECT_EQ(LMQTransaction::openCount(), before + 2);
        second.reset();
        EXPECT_EQ(LMQTransaction::openCount(), before + 1);
    }
    EXPECT_EQ(LMQTransaction::openCount(), before);
}

}  // namespace
