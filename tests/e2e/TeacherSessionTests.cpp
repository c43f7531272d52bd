/*
 * Tests the daemon's link to teachers: it hears a class's beacon, connects out to the teacher over
 * TLS, serves the teacher's requests and drops the session when the beacons stop. Each test makes
 * teachers with certificates from a test authority and lets them advertise to the port on which
 * the daemon's session browser listens. Outcomes are read from the daemon's sessions, assertion
 * counts and log, and from the error that reached the teacher's end. Sockets need the loop to run
 * while time limits follow the manual clock, so tests alternate between running the one and
 * advancing the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKAssertionRequests.h"
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYRemoteTransport.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestTeacher.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/ManagedSchool.h"

namespace {

// A supervised school tablet enrolled in classes 3 and 4 (their teachers' anchor: the school's
// authority), browsing on loopback, and teachers on loopback too.
class TeacherSessionTest : public CoreTest {
protected:
    TeacherSessionTest()
    {
        // Supervision, beacon settings and enrolment are put in place before the daemon is
        // obtained, so that it finds them from the start.
        SimulatedTablet::shared()->profileConnection()->setSupervised(true);
        auto defaults = UserDefaults::standardDefaults();
        defaults->set("ClassSessionBeaconAddress", Value("127.0.0.1"));
        // Port 0 lets the system pick a free one, so tests must ask the browser for the real port
        // through beaconPort().
        defaults->set("ClassSessionBeaconPort", Value(0));
        managedschool::store("member: s1", {school.certificate()}, {3, 4});
        daemon = LRNDaemon::sharedDaemon();
    }

    // Class and identity are separate, so a test can offer a class the tablet is enrolled in under
    // a certificate from the wrong authority. A silent teacher accepts the connection but never
    // completes the handshake.
    std::shared_ptr<TestTeacher> teacher(std::uint32_t group, std::shared_ptr<const Identity> identity, bool silent = false)
    {
        TestTeacher::Options options;
        options.group = managedschool::group(group);
        options.identity = std::move(identity);
        options.silent = silent;
        return TestTeacher::make(std::move(options));
    }
    std::uint16_t beaconPort() const { return daemon->sessionBrowser()->beaconPort(); }
    // Runs the loop (sockets included) until `predicate` holds, with the clock standing still.
    static bool runUntil(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }
    // Moves the clock in steps of a second, running the loop between them, until `predicate` holds.
    bool advanceUntil(const std::function<bool()>& predicate, double seconds)
    {
        // The predicate is tried before the first step, so a condition that already holds moves no
        // time. With 10.0 there are at most ten rounds, each running the loop for up to 0.5
        // seconds and then advancing the clock by one; the wait after the loop catches what the
        // last step set off.
        for (double passed = 0; passed < seconds; passed += 1.0) {
            if (RunLoop::main().runUntil(predicate, 0.5)) return true;
            clock->advance(1.0);
        }
        return runUntil(predicate);
    }
    // Lets what the sockets have run for a moment.
    static void pump() { RunLoop::main().runUntil([] { return false; }, 0.2); }
    std::size_t remoteSessions() const { return daemon->countOfConnectedRemoteClientSessions(); }

    // Members are built before the constructor's body, which stores this authority's certificate
    // as the classes' anchor.
    TestCertificateAuthority school{"School Authority"};
    std::shared_ptr<LRNDaemon> daemon;
};

TEST_F(TeacherSessionTest, ADaemonFindsTheTeachersBeaconConnectsWithTLSAndServesItsRequests)
{
    ASSERT_TRUE(daemon->sessionBrowser()->isBrowsing());
    ASSERT_NE(beaconPort(), 0);
    auto math = teacher(3, school.issue("leader: Ms Math"));
    math->startAdvertising(beaconPort());

    ASSERT_TRUE(math->waitUntilConnected());
    EXPECT_TRUE(log->contains("Class session became connectable"));
    EXPECT_TRUE(log->contains("Found class session"));
    // Fatal, because front() below needs a session to be there.
    ASSERT_EQ(remoteSessions(), 1u);
    auto session = daemon->server()->connectedClientSessions().front();
    // The transport's type tells a teacher's connection over the network from a client on the
    // daemon's local socket.
    EXPECT_TRUE(std::dynamic_pointer_cast<RLYRemoteTransport>(session->transport()));
    EXPECT_TRUE(daemon->isSessionRemote(*session));
    ASSERT_TRUE(daemon->sessionIdentifierForSession(*session));
    EXPECT_TRUE(daemon->sessionIdentifierForSession(*session)->groupIdentifier()->isEqual(*managedschool::group(3)));
    EXPECT_EQ(daemon->sessionIdentifierForSession(*session)->leaderIPAddressString(), "127.0.0.1");

    auto empty = math->send(std::make_shared<OVKEmptyRequest>());
    ASSERT_TRUE(empty->isFinished());
    EXPECT_EQ(empty->error(), nullptr);
    EXPECT_TRUE(log->contains("Empty Operation"));
    // Beacons that keep coming do not connect it twice.
    clock->advance(6.0);
    // There is nothing to wait for when a thing must not happen, so the loop simply runs its full
    // 0.2 seconds to give a second connection time to show up.
    pump();
    EXPECT_EQ(math->acceptedCount(), 1u);
    EXPECT_EQ(remoteSessions(), 1u);
}

TEST_F(TeacherSessionTest, ATeacherOfAnotherAuthorityIsRefusedDuringTheHandshakeAndLogged)
{
    TestCertificateAuthority elsewhere{"Another Authority"};
    // Class 3 is one the tablet belongs to, so the issuing authority is what sets this teacher
    // apart from an accepted one.
    auto stranger = teacher(3, elsewhere.issue("leader: Mr Stranger"));
    stranger->advertise(beaconPort());

    ASSERT_TRUE(runUntil([&] { return log->contains("Could not connect to"); }));
    EXPECT_TRUE(log->contains("The TLS handshake failed"));
    // The plain connection is accepted before TLS begins, so the count is 1 even though the
    // handshake fails.
    EXPECT_EQ(stranger->acceptedCount(), 1u);
    EXPECT_FALSE(stranger->session() && stranger->isConnected());
    // Asks for all client sessions, not just the connected ones, so a half-open one left behind
    // would show too.
    EXPECT_TRUE(daemon->server()->clientSessions().empty());
}

TEST_F(TeacherSessionTest, APeerThatNeverCompletesTheHandshakeIsDroppedAfterTheLimitWhileOthersGoOn)
{
    auto silent = teacher(4, school.issue("leader: Mr Silent"), true);
    auto math = teacher(3, school.issue("leader: Ms Math"));
    silent->startAdvertising(beaconPort());
    math->startAdvertising(beaconPort());
    ASSERT_TRUE(math->waitUntilConnected());
    // The connection must be open before the clock moves, or the advance below would not count
    // against its handshake.
    ASSERT_TRUE(runUntil([&] { return silent->acceptedCount() == 1; }));

    // 9.9 stays just under the limit and must log nothing; 0.1 more makes 10 seconds and ends the
    // wait.
    clock->advance(9.9);
    pump();
    EXPECT_FALSE(log->contains("did not complete within"));
    clock->advance(0.1);
    ASSERT_TRUE(runUntil([&] { return log->contains("did not complete within"); }));
    // The other teacher's session still answers after the silent peer was dropped.
    EXPECT_EQ(math->send(std::make_shared<OVKEmptyRequest>())->error(), nullptr);
}

TEST_F(TeacherSessionTest, AnIdleSessionIsJoinedOnlyWhileAnActivityAssertionIsHeld)
{
    auto math = teacher(3, school.issue("leader: Ms Math"));
    auto art = teacher(4, school.issue("leader: Mr Art"));
    math->startAdvertising(beaconPort(), OVKClassSessionBrowser::kClassSessionFlagIdle);
    // Waiting for this log line proves that the beacon was heard and turned down; without it, an
    // accepted count of 0 could just mean that no beacon had arrived yet.
    ASSERT_TRUE(runUntil([&] { return log->contains("because it is idle and the daemon is not active"); }));
    EXPECT_EQ(math->acceptedCount(), 0u);

    // Another class's teacher holds the assertion; the idle one is offered again and joined.
    art->startAdvertising(beaconPort());
    ASSERT_TRUE(art->waitUntilConnected());
    auto assertion = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKStudentDaemonActivityAssertionRequest>());
    // The daemon opened the connection, yet the teacher's end sends the requests and the daemon
    // serves them. This one stays open for as long as the assertion is held.
    art->session()->enqueueOperation(assertion);
    ASSERT_TRUE(runUntil([&] { return daemon->daemonActivityAssertionCount() == 1; }));
    // The first teacher still advertises itself as idle; what changed is the assertion count. The
    // clock has to move for its session to be offered again.
    ASSERT_TRUE(advanceUntil([&] { return math->isConnected(); }, 10.0));

    assertion->cancel();
    ASSERT_TRUE(runUntil([&] { return assertion->isFinished(); }));
    EXPECT_TRUE(assertion->error() && assertion->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    // Checked without another wait, so the daemon must have released the assertion by the time the
    // cancelled operation finishes at the teacher's end.
    EXPECT_EQ(daemon->daemonActivityAssertionCount(), 0u);
}

TEST_F(TeacherSessionTest, ASessionWhoseBeaconsStopIsRemovedAndItsTaskSessionInvalidatedWithError6)
{
    auto math = teacher(3, school.issue("leader: Ms Math"));
    math->startAdvertising(beaconPort());
    ASSERT_TRUE(math->waitUntilConnected());
    math->stopAdvertising();

    ASSERT_TRUE(advanceUntil([&] { return math->invalidationError() != nullptr; }, 10.0));
    // The error is read at the teacher's end, so the daemon's reason for ending the session has to
    // travel over the connection before it closes.
    EXPECT_TRUE(math->invalidationError()->is(OVKErrorDomain, 6)) << math->invalidationError()->description();
    EXPECT_TRUE(daemon->server()->clientSessions().empty());
    EXPECT_EQ(daemon->sessionBrowser()->sessionCount(), 0u);
}

TEST_F(TeacherSessionTest, AConnectWithoutBeaconAssertionKeepsTheSessionWhenItsBeaconsStop)
{
    auto math = teacher(3, school.issue("leader: Ms Math"));
    math->startAdvertising(beaconPort());
    ASSERT_TRUE(math->waitUntilConnected());
    auto assertion = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKConnectWithoutBeaconAssertionRequest>());
    math->session()->enqueueOperation(assertion);
    // The beacons may stop only once the daemon has counted the assertion; otherwise the session
    // might be dropped before it is protected.
    ASSERT_TRUE(runUntil([&] { return daemon->sessionBrowser()->connectWithoutBeaconAssertionCount() == 1; }));
    math->stopAdvertising();

    // Eight seconds without a beacon must leave the session both connected and able to serve a
    // request.
    clock->advance(8.0);
    pump();
    EXPECT_TRUE(math->isConnected());
    EXPECT_EQ(math->send(std::make_shared<OVKEmptyRequest>())->error(), nullptr);

    assertion->cancel();
    ASSERT_TRUE(runUntil([&] { return assertion->isFinished(); }));
    // With the assertion gone the missing beacons count again, and the session ends with the same
    // error as one that never had it.
    ASSERT_TRUE(advanceUntil([&] { return math->invalidationError() != nullptr; }, 5.0));
    EXPECT_TRUE(math->invalidationError()->is(OVKErrorDomain, 6));
}

}  // namespace
