#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TestLogSink.h"
#include "tests/platform/orvellakit/LocalServiceTestSupport.h"

// When accepting fails (the process is out of descriptors), the listener tries again after 0.1 s,
// doubling up to 5 s, with one line when the episode starts and one when accepting works again.
// The failures come from a stand-in for accept4, on the run loop's manual clock.

namespace {

using namespace localservice;

const Value::Dictionary kAccessOnly{{std::string(kAccess), Value(true)}};

// Fails with EMFILE while failures are left, else accepts; keeps the clock's time of every
// attempt that failed or gave a client.
struct FailingAccept {
    explicit FailingAccept(std::shared_ptr<ManualClock> manualClock) : clock(std::move(manualClock)) {}

    std::shared_ptr<ManualClock> clock;
    int failuresLeft = 0;
    std::vector<double> attempts;

    int operator()(int listening)
    {
        if (failuresLeft > 0) {
            --failuresLeft;
            attempts.push_back(clock->monotonicNow());
            errno = EMFILE;
            return -1;
        }
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) attempts.push_back(clock->monotonicNow());
        return descriptor;
    }
};

// The waits between one attempt and the next.
std::vector<double> waitsBetween(const std::vector<double>& attempts)
{
    std::vector<double> waits;
    for (std::size_t i = 1; i < attempts.size(); ++i) waits.push_back(attempts[i] - attempts[i - 1]);
    return waits;
}

std::size_t linesContaining(const TestLogSink& log, std::string_view text)
{
    std::size_t count = 0;
    for (const LogRecord& record : log.records()) count += record.fullMessage.find(text) != std::string::npos;
    return count;
}

void expectWaits(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "wait " << i;
}

TEST(AcceptBackOff, FailedAcceptsAreRetriedAfterDoublingWaitsUpToFiveSecondsWithOneLinePerEpisode)
{
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    auto log = TestLogSink::install();
    Service service(kAccessOnly);
    auto accept = std::make_shared<FailingAccept>(clock);
    service.listener->setAcceptFunctionForTesting([accept](int listening) { return (*accept)(listening); });
    constexpr std::string_view kCannot = "Local service cannot accept clients: ";

    // Nine failures in a row, then the waiting client is taken.
    accept->failuresLeft = 9;
    RawClient first(service.socketPath);
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(pump([&] { return !accept->attempts.empty(); }));
    // Just past the last wait: the client taken then has its handshake time still before it.
    clock->advance(21.3 + 0.05);
    ASSERT_EQ(accept->attempts.size(), 10u);
    expectWaits(waitsBetween(accept->attempts), {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 5.0, 5.0, 5.0});
    EXPECT_EQ(linesContaining(*log, kCannot), 1u) << "one line for the episode, not one per attempt";
    EXPECT_EQ(linesContaining(*log, std::string(kCannot) + std::strerror(EMFILE)), 1u);
    EXPECT_EQ(linesContaining(*log, "Local service accepts clients again after 9 failed attempts"), 1u);
    first.handshake();
    EXPECT_EQ(service.listener->connectionCount(), 1u);

    // Accepting as usual: no wait, no line.
    RawClient second(service.socketPath);
    second.handshake();
    EXPECT_EQ(accept->attempts.size(), 11u);
    EXPECT_EQ(linesContaining(*log, kCannot), 1u);

    // A new episode starts again from the shortest wait, and has its own two lines.
    accept->attempts.clear();
    accept->failuresLeft = 2;
    RawClient third(service.socketPath);
    ASSERT_TRUE(pump([&] { return !accept->attempts.empty(); }));
    clock->advance(0.3 + 0.05);
    expectWaits(waitsBetween(accept->attempts), {0.1, 0.2});
    EXPECT_EQ(linesContaining(*log, kCannot), 2u);
    EXPECT_EQ(linesContaining(*log, "Local service accepts clients again after 2 failed attempts"), 1u);
    third.handshake();
    EXPECT_EQ(service.listener->connectionCount(), 3u);
}

// A listener that stops while it waits to try again tries no more.
TEST(AcceptBackOff, AnInvalidatedListenerStopsRetrying)
{
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    auto log = TestLogSink::install();
    Service service(kAccessOnly);
    auto accept = std::make_shared<FailingAccept>(clock);
    accept->failuresLeft = 1000;
    service.listener->setAcceptFunctionForTesting([accept](int listening) { return (*accept)(listening); });
    RawClient client(service.socketPath);
    ASSERT_TRUE(pump([&] { return !accept->attempts.empty(); }));
    clock->advance(0.35);
    ASSERT_EQ(accept->attempts.size(), 3u);
    service.listener->invalidate();
    RunLoop::main().runUntilIdle();
    clock->advance(60.0);
    EXPECT_EQ(accept->attempts.size(), 3u);
}

}  // namespace
