/*
 * Exercises the shared byte budget for unfinished frames, first on its own with small numbers and
 * then through a live service with raw socket clients. The service tests write part of a large
 * frame to take up room, pump the main run loop until the budget's counters show that state, and
 * only then let the next client write. That order matters: whoever arrives first holds the room or
 * heads the queue. Time moves only when a test advances the manual clock, so timeouts need no real
 * waiting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/orvellakit/task/RLYFrameBudget.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "tests/platform/orvellakit/LocalServiceTestSupport.h"

// The bytes a listener's connections hold for frames not yet handed out are bounded in all: a
// frame that does not fit waits (its connection is not read meanwhile) and is let in, first come
// first served, when another gives its room back; a frame larger than the whole budget ends its
// connection; small frames are never held up.

namespace {

using namespace localservice;
using Kind = RLYWireMessage::Kind;

// With this entitlement the admission hands a connection to the task server, which answers the
// echo requests used here.
const Value::Dictionary kAccessOnly{{std::string(kAccess), Value(true)}};
// 262144 bytes. The test of an oversized frame looks for this number in the error text, so the two
// must change together.
constexpr std::size_t kBudget = 256 * 1024;
constexpr std::size_t kLargeText = 200 * 1024;  // two of these do not fit at once

// Returns the frame's bytes without sending them, so that a test can write them in pieces. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<std::uint8_t> echoFrame(std::int64_t requestID, std::size_t textSize)
{
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(RLYFraming::appendFrame(RLYWireMessage::makeRequest(requestID, makeRequest("echo", std::string(textSize, 'x'))), frame));
    return frame;
}

std::size_t requestsReceived(const Service& service)
{
    std::size_t count = 0;
    // The server records handshakes in the same list, so they have to be filtered out by kind.
    for (const auto& message : service.server->received) count += message.kind == Kind::Request ? 1 : 0;
    return count;
}

// Waiting for the reply also pumps the main run loop, on which the server answers. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expectEchoOf(RawClient& client, std::size_t textSize)
{
    std::optional<RLYWireMessage> end = client.next();
    ASSERT_TRUE(end);
    ASSERT_EQ(end->kind, Kind::End);
    EXPECT_EQ(end->result, result(std::string(textSize, 'x')));
}

TEST(PartialFrameBudget, WaitingFramesAreLetInFirstComeFirstServedAndADroppedWaiterGivesUpItsPlace)
{
    auto budget = RLYFrameBudget::make(100);
    std::optional<RLYFrameBudget::Reservation> first = budget->tryReserve(60);
    ASSERT_TRUE(first);
    // 60 + 50 is more than 100. A refused attempt takes no room and does not join the queue; only
    // wait() does that.
    EXPECT_FALSE(budget->tryReserve(50));
    std::vector<std::string> woken;
    auto large = budget->wait(50, [&] { woken.push_back("large"); });
    auto dropped = budget->wait(10, [&] { woken.push_back("dropped"); });
    auto small = budget->wait(10, [&] { woken.push_back("small"); });
    // 60 + 10 would fit, but "large" is still waiting at the head of the queue.
    EXPECT_FALSE(budget->tryReserve(10)) << "nobody passes those who wait";
    EXPECT_TRUE(woken.empty()) << "the first waiter blocks the ones behind it";

    dropped.reset();
    // Frees all 100 bytes, and the waiters are called before release() returns. "large" takes 50
    // and "small" 10, which makes the 60 held below: room counts as held from the moment a waiter
    // is let in, before take() is called.
    first->release();
    EXPECT_EQ(woken, (std::vector<std::string>{"large", "small"}));
    EXPECT_EQ(budget->heldBytes(), 60u);
    // Turns the ticket into a reservation of the same 50 bytes without counting them twice. From
    // here the reservation gives the room back, not the ticket, which is still alive when the
    // total reaches 0.
    std::optional<RLYFrameBudget::Reservation> granted = budget->take(*large);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->bytes(), 50u);

    // A ticket dropped after it was let in gives its room back.
    small.reset();
    EXPECT_EQ(budget->heldBytes(), 50u);
    granted.reset();
    EXPECT_EQ(budget->heldBytes(), 0u);
}

// Runs a service with a ten second limit on partial frames and the small budget above. Members are
// destroyed in reverse order, so the service goes before the fixture lets go of the clock.
class PartialFrameBudgetService : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = ManualClock::install();
        LMQConnection::Limits limits;
        limits.partialFrameTimeout = 10.0;
        service = std::make_unique<Service>(kAccessOnly, limits);
        // The service is already listening at this point, but no client has connected yet, so
        // every connection in these tests comes under the budget.
        service->listener->setAdmissionLimits({1024, 256, kBudget});
    }

    // Finishes the handshake before returning, so the next message a test reads from the client
    // belongs to the test's own traffic.
    std::unique_ptr<RawClient> client()
    {
        auto made = std::make_unique<RawClient>(service->socketPath);
        made->handshake();
        return made;
    }

    const RLYFrameBudget& budget() const { return service->listener->partialFrameBudget(); }

    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Service> service;
};

TEST_F(PartialFrameBudgetService, AFrameThatDoesNotFitWaitsUnreadUntilAnotherCompletesWhileSmallRequestsGoOn)
{
    auto holder = client();
    auto waiter = client();
    auto small = client();
    const std::vector<std::uint8_t> held = echoFrame(1, kLargeText);
    holder->write({held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2)});
    // Only half the frame was sent, yet its whole payload is counted: room is reserved for the
    // announced length, not for the bytes that have arrived. The header is not part of it.
    ASSERT_TRUE(pump([&] { return budget().heldBytes() == held.size() - RLYFraming::kHeaderSize; }));

    waiter->write(echoFrame(1, kLargeText));
    ASSERT_TRUE(pump([&] { return budget().waitingCount() == 1; }));
    small->send(RLYWireMessage::makeRequest(1, makeRequest("echo", "small")));
    std::optional<RLYWireMessage> end = small->next();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->result, result("small")) << "a small request does not wait behind large frames";

    // Waiting is not stalling: the waiter's frame is not timed out, however long it waits.
    clock->advance(9.0);
    // Gives anything the clock set off a chance to run before the counts are checked; the one
    // request received is the small one.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(requestsReceived(*service), 1u);
    EXPECT_EQ(budget().waitingCount(), 1u);

    holder->write({held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2), held.end()});
    expectEchoOf(*holder, kLargeText);
    clock->advance(9.0);
    expectEchoOf(*waiter, kLargeText);
    EXPECT_EQ(budget().heldBytes(), 0u);
    EXPECT_EQ(budget().waitingCount(), 0u);
}

TEST_F(PartialFrameBudgetService, AStalledHolderIsCutOffInItsTimeAndItsRoomGoesToTheFrameThatWaited)
{
    auto staller = client();
    auto waiter = client();
    const std::vector<std::uint8_t> held = echoFrame(1, kLargeText);
    staller->write({held.begin(), held.begin() + 1000});
    ASSERT_TRUE(pump([&] { return budget().heldBytes() > 0; }));
    waiter->write(echoFrame(1, kLargeText));
    ASSERT_TRUE(pump([&] { return budget().waitingCount() == 1; }));

    // Past the limit of 10 for the staller. The waiter wrote before this advance too, but it was
    // only queued, so it must still get its echo.
    clock->advance(10.5);
    std::optional<RLYWireMessage> told = staller->next();
    ASSERT_TRUE(told);
    ASSERT_EQ(told->kind, Kind::Invalidate);
    EXPECT_TRUE(told->error->is(kRLYWireErrorDomain, kRLYWireErrorPartialFrameTimeout)) << told->error->description();
    EXPECT_TRUE(staller->waitForClose());
    expectEchoOf(*waiter, kLargeText);
    EXPECT_EQ(budget().heldBytes(), 0u);
}

TEST_F(PartialFrameBudgetService, AFrameLargerThanTheWholeBudgetEndsItsConnectionWithWhyAndNothingElse)
{
    auto bystander = client();
    auto greedy = client();
    const std::vector<std::uint8_t> tooLarge = echoFrame(1, kBudget + 1);
    // 64 bytes are all that is sent, so the refusal has to come from the length the frame
    // announces, before its body arrives.
    greedy->write({tooLarge.begin(), tooLarge.begin() + 64});
    std::optional<RLYWireMessage> told = greedy->next();
    ASSERT_TRUE(told);
    ASSERT_EQ(told->kind, Kind::Invalidate);
    EXPECT_TRUE(told->error->is(kRLYWireErrorDomain, kRLYWireErrorTooLarge));
    EXPECT_NE(told->error->description().find("larger than the 262144 bytes the service holds for unfinished frames in all"), std::string::npos)
        << told->error->description();
    EXPECT_TRUE(greedy->waitForClose());

    // The client that was already connected still gets a large frame through, so the refused one
    // took no room with it.
    bystander->write(echoFrame(1, kLargeText));
    expectEchoOf(*bystander, kLargeText);
    EXPECT_EQ(budget().heldBytes(), 0u);
}

TEST_F(PartialFrameBudgetService, AWaiterThatLeavesDoesNotHoldUpTheOnesBehindIt)
{
    auto holder = client();
    auto leaver = client();
    auto next = client();
    const std::vector<std::uint8_t> held = echoFrame(1, kLargeText);
    holder->write({held.begin(), held.begin() + 1000});
    ASSERT_TRUE(pump([&] { return budget().heldBytes() > 0; }));
    leaver->write(echoFrame(1, kLargeText));
    // Makes sure the leaver is queued before the next client writes; otherwise their order would
    // be left to chance.
    ASSERT_TRUE(pump([&] { return budget().waitingCount() == 1; }));
    next->write(echoFrame(1, kLargeText));
    ASSERT_TRUE(pump([&] { return budget().waitingCount() == 2; }));

    // Destroying the client closes its socket. The test does not wait for the server to notice, so
    // the leaver may be dropped from the queue or after being let in; in both cases its room must
    // pass to the next client.
    leaver.reset();
    holder->write({held.begin() + 1000, held.end()});
    expectEchoOf(*holder, kLargeText);
    expectEchoOf(*next, kLargeText);
    EXPECT_EQ(budget().heldBytes(), 0u);
}

}  // namespace
