/*
 * Runs RLYTLSConnection over real loopback TCP, with both ends in one process and driven by the
 * main run loop. The fixture owns the listener, a certificate authority and one slot per end;
 * connect() starts the accept and the dial, and completion callbacks fill the slots while
 * runUntil() turns the loop. Nothing progresses between those turns, so a test waits on a
 * predicate before it looks at a result. Timeouts and certificate expiry are reached by advancing
 * a manual clock, not by waiting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/TestCertificateAuthority.h"
#include "tests/platform/orvellakit/ConnectionRecorder.h"

namespace {

// A TCP listener on loopback whose accepted sockets become the server end of TLS connections.
class TLSConnectionTest : public ::testing::Test {
protected:
    TLSConnectionTest() : acceptor(RunLoop::main().ioContext())
    {
        // Port 0 lets the system pick a free port, so it has to be read back from the bound
        // acceptor before anyone can dial it.
        const asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
        acceptor.open(loopback.protocol());
        acceptor.bind(loopback);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
    }

    // `result` has three states: empty while the attempt is undecided, holding null after success,
    // and holding an error after failure. Tests therefore check the optional first and the pointer
    // inside it second.
    struct End {
        std::shared_ptr<RLYTLSConnection> connection;
        std::optional<ErrorPtr> result;
    };

    // The student dials (the TLS client, the task server end); the teacher accepts.
    void connect(RLYTLSConnection::Credentials student, RLYTLSConnection::Credentials teacher, RLYTLSConnection::Limits limits = {})
    {
        // The accept is queued before the dial and finishes on a later turn of the loop, so
        // `teacherEnd.connection` is still null when connect() returns. If accepting fails, the
        // slot stays empty and a wait on the teacher's result runs to its limit.
        acceptor.async_accept([this, teacher](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            // release() gives up the socket's native handle, so the asio socket no longer closes
            // it when this handler ends. The wire side is the reverse of the TLS role: the end
            // that accepts is the wire client.
            teacherEnd.connection = RLYTLSConnection::accept(socket.release(), teacher, RLYWireProtocol::Side::Client, {},
                                                             [this](const ErrorPtr& error) { teacherEnd.result = error; });
        });
        studentEnd.connection = RLYTLSConnection::connect("127.0.0.1", port, student, RLYWireProtocol::Side::Server, limits,
                                                          [this](const ErrorPtr& error) { studentEnd.result = error; });
    }
    static bool runUntil(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }
    // Both ends of the school up, with `student` and `teacher` as their owners, and the teacher's
    // handshake heard by the student.
    void connectAndIntroduce(const std::shared_ptr<ConnectionRecorder>& student, const std::shared_ptr<ConnectionRecorder>& teacher)
    {
        connect({studentIdentity, {school.certificate()}}, {teacherIdentity, {school.certificate()}});
        ASSERT_TRUE(runUntil([&] { return studentEnd.result && teacherEnd.result; }));
        // The streamed description() is evaluated only when the assertion fails, which is exactly
        // when the error is not null.
        ASSERT_EQ(*studentEnd.result, nullptr) << (*studentEnd.result)->description();
        ASSERT_EQ(*teacherEnd.result, nullptr) << (*teacherEnd.result)->description();
        // The recorders are attached before resume(), so they are in place for whatever the
        // connections deliver from then on.
        studentEnd.connection->setDelegate(student);
        teacherEnd.connection->setDelegate(teacher);
        studentEnd.connection->resume();
        teacherEnd.connection->resume();
        // This leaves exactly one message in the student's recorder, which the tests count on when
        // they index or count its messages.
        ASSERT_TRUE(teacherEnd.connection->send(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, std::nullopt, {})));
        ASSERT_TRUE(runUntil([&] { return !student->messages.empty(); }));
    }

    // Members are built in this order and destroyed in reverse, so the manual clock is installed
    // before any certificate is issued or socket opened, and is released after them.
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    TestLogSink::Installation log = TestLogSink::install();
    TestCertificateAuthority school{"School"};
    std::shared_ptr<const Identity> teacherIdentity = school.issue("leader: Ms Math");
    std::shared_ptr<const Identity> studentIdentity = school.issue("member: s1");
    asio::ip::tcp::acceptor acceptor;
    // Keeps an accepted socket open without ever speaking TLS on it.
    asio::ip::tcp::socket silent{RunLoop::main().ioContext()};
    std::uint16_t port = 0;
    End studentEnd;
    End teacherEnd;
};

TEST_F(TLSConnectionTest, BothEndsAuthenticateAndCarryMessagesBothWays)
{
    auto student = std::make_shared<ConnectionRecorder>();
    auto teacher = std::make_shared<ConnectionRecorder>();
    // An ASSERT inside the helper returns only from the helper; this wrapper makes the test stop
    // too, before it uses ends that may not be up.
    ASSERT_NO_FATAL_FAILURE(connectAndIntroduce(student, teacher));
    EXPECT_TRUE(studentEnd.connection->peerCertificate()->isEqual(*teacherIdentity->certificate()));
    EXPECT_TRUE(teacherEnd.connection->peerCertificate()->isEqual(*studentIdentity->certificate()));
    EXPECT_EQ(student->messages[0].kind, RLYWireMessage::Kind::Handshake);
    ASSERT_TRUE(studentEnd.connection->send(RLYWireMessage::makeHandshakeReply(UUID::random(), {})));
    ASSERT_TRUE(runUntil([&] { return !teacher->messages.empty(); }));
    EXPECT_EQ(teacher->messages[0].kind, RLYWireMessage::Kind::HandshakeReply);
}

// The student's end, paused by its owner, still notices that the teacher has gone, within the
// partial-frame time, and ends without reading what the teacher sent before.
TEST_F(TLSConnectionTest, APausedEndNoticesItsPeerClosingWithoutReadingWhatItSent)
{
    auto student = std::make_shared<ConnectionRecorder>();
    auto teacher = std::make_shared<ConnectionRecorder>();
    ASSERT_NO_FATAL_FAILURE(connectAndIntroduce(student, teacher));
    studentEnd.connection->setReadingPaused(true);

    // The pause covers reading only: the student can still send, and the teacher receives it.
    ASSERT_TRUE(studentEnd.connection->send(RLYWireMessage::makeHandshakeReply(UUID::random(), {})));
    ASSERT_TRUE(runUntil([&] { return !teacher->messages.empty(); }));
    // Something the paused end will never read, then the teacher goes.
    ASSERT_TRUE(teacherEnd.connection->send(RLYWireMessage::makeSessionNotification("unread", {})));
    // Gives the notification a chance to leave before invalidate() ends the teacher's connection.
    RunLoop::main().runUntilIdle();
    teacherEnd.connection->invalidate();
    ASSERT_TRUE(runUntil([&] { return teacher->closed || teacherEnd.connection->isInvalidated(); }));
    RunLoop::main().runUntilIdle();
    // Turning the loop is not enough for the paused end to notice; the clock has to move as well.
    EXPECT_FALSE(student->closed);
    // Each partial-frame time, until the teacher's end of the connection has reached the student.
    ASSERT_TRUE(runUntil([&] {
        // The predicate itself moves time, by one default partial-frame timeout per evaluation
        // until the student closes. connect() was given default limits, so the step matches the
        // student's own timeout.
        if (!student->closed) clock->advance(RLYTLSConnection::Limits{}.partialFrameTimeout);
        return student->closed;
    })) << "the pause outlived its peer";
    ASSERT_TRUE(student->closeError);
    EXPECT_EQ(student->closeError->domain(), kRLYNetworkErrorDomain) << student->closeError->description();
    // The one message is the handshake from connectAndIntroduce(); reading the notification would
    // make it two.
    EXPECT_EQ(student->messages.size(), 1u) << "nothing more was read";
}

TEST_F(TLSConnectionTest, ATeacherWhoseCertificateDoesNotChainToTheAnchorsIsRefusedDuringTheHandshake)
{
    TestCertificateAuthority elsewhere{"Elsewhere"};
    const struct {
        const char* name;
        std::shared_ptr<const Identity> teacher;
        double yearsLater;  // the clock moved on before connecting
        bool accepted;
    } cases[] = {
        {"issued by the anchor", school.issue("leader: Ms Math"), 0, true},
        {"the anchor itself", school.identity(), 0, true},
        {"issued by another authority", elsewhere.issue("leader: Mr Stranger"), 0, false},
        {"expired", school.issue("leader: Ms Old"), 2, false},
    };
    // The clock only moves forward and is shared by the rows, so they must be in ascending order
    // of `yearsLater`. All identities are issued while the table is built; the last row then
    // advances (2 - 0) * 365 * 86400 = 63,072,000 seconds, past the validity of its certificate.
    double movedYears = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.yearsLater > movedYears) {
            clock->advance((c.yearsLater - movedYears) * 365 * 86400);
            movedYears = c.yearsLater;
        }
        // Without this reset the previous row's result would satisfy the wait below at once.
        studentEnd = {};
        teacherEnd = {};
        connect({studentIdentity, {school.certificate()}}, {c.teacher, {}});
        ASSERT_TRUE(runUntil([&] { return studentEnd.result.has_value(); }));
        if (c.accepted) {
            EXPECT_EQ(*studentEnd.result, nullptr) << (*studentEnd.result)->description();
            EXPECT_TRUE(studentEnd.connection->peerCertificate()->isEqual(*c.teacher->certificate()));
        } else {
            ASSERT_NE(*studentEnd.result, nullptr);
            EXPECT_TRUE((*studentEnd.result)->is(kRLYNetworkErrorDomain, kRLYNetworkErrorHandshakeFailed)) << (*studentEnd.result)->description();
            // A refused peer leaves no certificate behind, and the connection will not take a
            // message to send.
            EXPECT_EQ(studentEnd.connection->peerCertificate(), nullptr);
            EXPECT_FALSE(studentEnd.connection->send(RLYWireMessage::makeHandshakeReply(UUID::random(), {})));
        }
        // Lets the teacher's callback land before the next row reuses the slot. The return value
        // is ignored because only the student's verdict is under test.
        runUntil([&] { return teacherEnd.result.has_value(); });
    }
}

TEST_F(TLSConnectionTest, AConnectionThatIsNotUpWithinTheLimitEndsOnTheRunLoopsClock)
{
    // Something listens and never answers the handshake.
    acceptor.async_accept([this](const asio::error_code&, asio::ip::tcp::socket socket) { silent = std::move(socket); });
    RLYTLSConnection::Limits limits;
    limits.handshakeTimeout = 3.0;
    // Dials directly, since the fixture's connect() would also start a TLS end that answers.
    studentEnd.connection = RLYTLSConnection::connect("127.0.0.1", port, {studentIdentity, {school.certificate()}},
                                                      RLYWireProtocol::Side::Server, limits,
                                                      [this](const ErrorPtr& error) { studentEnd.result = error; });
    ASSERT_TRUE(runUntil([&] { return silent.is_open(); }));
    clock->advance(2.9);
    // The predicate is never true, so this simply turns the loop for 0.2, giving a timeout that
    // fires too early the chance to show itself.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(studentEnd.result);
    // 2.9 + 0.1 reaches the 3.0 limit. No loop turn follows before the check, so the callback has
    // to run within advance() itself.
    clock->advance(0.1);
    ASSERT_TRUE(studentEnd.result && *studentEnd.result);
    EXPECT_TRUE((*studentEnd.result)->is(kRLYNetworkErrorDomain, kRLYNetworkErrorHandshakeTimedOut));

    // Nothing to connect to, or nothing to present, ends at once.
    const struct {
        const char* address;
        std::uint16_t port;
        std::shared_ptr<const Identity> identity;
        std::int64_t code;
    } refused[] = {
        {"224.0.0.1", 1, studentIdentity, kRLYNetworkErrorCannotConnect},
        {"127.0.0.1", 0, studentIdentity, kRLYNetworkErrorCannotConnect},
        {"not an address", 1, studentIdentity, kRLYNetworkErrorCannotConnect},
        {"127.0.0.1", port, nullptr, kRLYNetworkErrorNoIdentity},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.address);
        std::optional<ErrorPtr> result;
        // The callback writes to a local by reference; `connection` is declared after `result` and
        // so is released before it.
        auto connection = RLYTLSConnection::connect(c.address, c.port, {c.identity, {school.certificate()}}, RLYWireProtocol::Side::Server, {},
                                                    [&](const ErrorPtr& error) { result = error; });
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(*result);
        EXPECT_TRUE((*result)->is(kRLYNetworkErrorDomain, c.code)) << (*result)->description();
    }
}

}  // namespace
