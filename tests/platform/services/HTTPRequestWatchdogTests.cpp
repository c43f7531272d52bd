#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/linux/HTTPRequestWatchdog.h"

namespace {

using Deadline = HTTPRequestWatchdog::Deadline;

// Two connected ends: the watched one, a listener's, and the peer's, which sees the end of the
// stream once the watched end is shut down.
class Connection {
public:
    Connection() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, mEnds.data()), 0); }
    ~Connection()
    {
        for (int end : mEnds) ::close(end);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int watched() const { return mEnds[0]; }
    int peer() const { return mEnds[1]; }
    // Without waiting.
    bool wasShutDown() const
    {
        char byte;
        return ::recv(mEnds[1], &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    std::array<int, 2> mEnds{-1, -1};
};

class HTTPRequestWatchdogTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    HTTPRequestWatchdog watchdog;
};

TEST_F(HTTPRequestWatchdogTest, ADeadlineCutsItsConnectionOnceItsTimeHasPassedAndNotBefore)
{
    Connection connection;
    Deadline deadline(watchdog, connection.watched(), "the test listener", 10);
    deadline.arm();
    clock->advance(9.9);
    EXPECT_EQ(watchdog.cutOverdue(), 0u);
    EXPECT_FALSE(connection.wasShutDown());
    EXPECT_TRUE(deadline.isArmed());

    clock->advance(0.1);
    EXPECT_EQ(watchdog.cutOverdue(), 1u);
    EXPECT_TRUE(connection.wasShutDown());
    EXPECT_TRUE(deadline.wasCut());
    EXPECT_FALSE(deadline.isArmed());
    EXPECT_EQ(watchdog.armedCount(), 0u);
    EXPECT_EQ(watchdog.cutOverdue(), 0u);
}

// A kept-alive connection arms its deadline again after each answer; one whose answer began
// disarms it, and a connection that is gone takes its deadline with it.
TEST_F(HTTPRequestWatchdogTest, ArmingAgainMovesTheDeadlineAndDisarmingOrDestroyingCancelsIt)
{
    Connection keptAlive, answered, gone;
    Deadline next(watchdog, keptAlive.watched(), "the test listener", 10);
    Deadline answering(watchdog, answered.watched(), "the test listener", 10);
    auto closing = std::make_unique<Deadline>(watchdog, gone.watched(), "the test listener", 10);
    next.arm();
    answering.arm();
    closing->arm();
    EXPECT_EQ(watchdog.armedCount(), 3u);

    clock->advance(6);
    next.arm();
    answering.disarm();
    closing.reset();
    EXPECT_EQ(watchdog.armedCount(), 1u);

    clock->advance(6);
    EXPECT_EQ(watchdog.cutOverdue(), 0u);
    EXPECT_FALSE(keptAlive.wasShutDown());
    clock->advance(4);
    EXPECT_EQ(watchdog.cutOverdue(), 1u);
    EXPECT_TRUE(keptAlive.wasShutDown());
    EXPECT_FALSE(answered.wasShutDown());
    EXPECT_FALSE(gone.wasShutDown());
}

TEST_F(HTTPRequestWatchdogTest, DeadlinesAreCutInTheOrderOfTheirDatesEachAtItsOwn)
{
    const std::vector<double> spans{3, 1, 2, 1};
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<Deadline>> deadlines;
    for (double span : spans) {
        connections.push_back(std::make_unique<Connection>());
        deadlines.push_back(std::make_unique<Deadline>(watchdog, connections.back()->watched(), "the test listener", span));
        deadlines.back()->arm();
    }
    const std::vector<std::vector<bool>> shutDownAfterEachSecond{
        {false, true, false, true}, {false, true, true, true}, {true, true, true, true}};
    const std::vector<std::size_t> cutEachSecond{2, 1, 1};
    for (std::size_t second = 0; second < shutDownAfterEachSecond.size(); ++second) {
        SCOPED_TRACE(second + 1);
        clock->advance(1);
        EXPECT_EQ(watchdog.cutOverdue(), cutEachSecond[second]);
        for (std::size_t index = 0; index < spans.size(); ++index)
            EXPECT_EQ(deadlines[index]->wasCut(), shutDownAfterEachSecond[second][index]) << index;
    }
    for (const auto& connection : connections) EXPECT_TRUE(connection->wasShutDown());
}

// A flood of slow peers writes one line, not one per connection; the next line, a minute on,
// counts what was cut meanwhile. Each listener has lines of its own.
TEST_F(HTTPRequestWatchdogTest, AnEpisodeOfCutsIsOneLineAndTheNextAfterAMinuteCountsTheRest)
{
    auto log = TestLogSink::install();
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<Deadline>> deadlines;
    const auto watch = [&](std::string_view listener, double seconds) {
        connections.push_back(std::make_unique<Connection>());
        deadlines.push_back(std::make_unique<Deadline>(watchdog, connections.back()->watched(), listener, seconds));
        deadlines.back()->arm();
    };
    for (int i = 0; i < 5; ++i) watch("the test listener", 10);
    clock->advance(10);
    EXPECT_EQ(watchdog.cutOverdue(), 5u);
    for (int i = 0; i < 2; ++i) watch("the test listener", 1);
    clock->advance(30);
    EXPECT_EQ(watchdog.cutOverdue(), 2u);
    EXPECT_EQ(log->messages(LogLevel::Error),
              std::vector<std::string>{"Cutting a connection to the test listener: its request did not arrive whole within 10 s"});

    watch("the test listener", 1);
    watch("another listener", 2);
    clock->advance(31);
    EXPECT_EQ(watchdog.cutOverdue(), 2u);
    EXPECT_EQ(log->messages(LogLevel::Error),
              (std::vector<std::string>{
                  "Cutting a connection to the test listener: its request did not arrive whole within 10 s",
                  "Cut 6 more connections to the test listener whose requests did not arrive whole in time in the last minute",
                  "Cutting a connection to the test listener: its request did not arrive whole within 1 s",
                  "Cutting a connection to another listener: its request did not arrive whole within 2 s",
              }));
}

// The thread sleeps until the earliest deadline, and an hour at the most: a time-out of centuries
// (a setting that means "never") does not fit a steady_clock duration, and would wake it at once,
// again and again, for as long as the connection lasts.
TEST(HTTPRequestWatchdogSleepTest, TheThreadSleepsUntilTheEarliestDeadlineAndAnHourAtTheMost)
{
    using std::chrono::nanoseconds;
    struct Case {
        double deadline;
        double now;
        nanoseconds sleep;
    };
    const std::vector<Case> cases{
        {100.5, 100, std::chrono::milliseconds(500)},
        {100, 100, nanoseconds::zero()},
        {99, 100, nanoseconds::zero()},
        {100 + 3600, 100, std::chrono::hours(1)},
        {100 + 1e12, 100, std::chrono::hours(1)},
        {1e300, 100, std::chrono::hours(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deadline);
        EXPECT_EQ(HTTPRequestWatchdog::sleepBefore(c.deadline, c.now), c.sleep);
    }
}

// Waits for the peer to see the end of the stream, 10 s at the most: a guard, not a measure.
bool peerSeesTheEnd(const Connection& connection)
{
    pollfd entry{connection.peer(), POLLIN, 0};
    return ::poll(&entry, 1, 10000) == 1 && connection.wasShutDown();
}

// On the system clock the watchdog's own thread cuts a connection whose time has come, also one
// armed after another that it waits for already and due before it.
TEST(HTTPRequestWatchdogThreadTest, OnTheSystemClockItsThreadCutsEachConnectionWhenItsTimeComes)
{
    Clock::install(nullptr);
    HTTPRequestWatchdog watchdog;
    Connection later, now;
    Deadline inAnHour(watchdog, later.watched(), "the test listener", 3600);
    Deadline due(watchdog, now.watched(), "the test listener", 0);
    inAnHour.arm();
    due.arm();
    EXPECT_TRUE(peerSeesTheEnd(now));
    EXPECT_TRUE(due.wasCut());
    EXPECT_FALSE(later.wasShutDown());
    EXPECT_TRUE(inAnHour.isArmed());
}

}  // namespace
