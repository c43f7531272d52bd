/*
 * Checks the simulated notify service: who hears a post, on which thread, and what happens to
 * registrations, observers and name states over their lifetime. A post queues callbacks on an
 * executor and does not run them inline, so a test drains the worker or pumps the main run loop
 * before it looks. Several tests use the gap between post and delivery on purpose, to cancel or to
 * pile up posts while a callback is pending. State belongs to a name within one service, and
 * tokens are just a way to reach it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TemporaryDirectory.h"
#include "support/WorkerThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedNotifyService.h"

namespace {

// What a handler or callback heard, from any thread.
template <class Heard>
class Recorder {
public:
    void add(Heard heard)
    {
        std::lock_guard lock(mMutex);
        mHeard.push_back(std::move(heard));
    }
    // Emptying the list and reading it happen under one lock, so an entry added at the same time
    // lands in this take or in the next and is not lost.
    std::vector<Heard> take()
    {
        std::lock_guard lock(mMutex);
        return std::exchange(mHeard, {});
    }

private:
    std::mutex mMutex;
    std::vector<Heard> mHeard;
};

struct Dispatch {
    int token;
    std::thread::id thread;
    friend bool operator==(const Dispatch&, const Dispatch&) = default;
};

void pump()
{
    RunLoop::main().runUntilIdle();
}

TEST(NotifyServiceTests, PostsReachTheNamesRegistrationsOnTheirExecutorsAndOnlyTheDaemonsPostsAreRecorded)
{
    WorkerThread worker;
    SimulatedNotifyService notify;
    Recorder<Dispatch> heard;
    // One handler serves three registrations; the token it is given tells them apart.
    auto handler = [&heard](int token) { heard.add({token, std::this_thread::get_id()}); };

    const int onMain = notify.registerDispatch("com.example.a", RunLoop::main(), handler);
    const int onWorker = notify.registerDispatch("com.example.a", worker, handler);
    const int other = notify.registerDispatch("com.example.b", RunLoop::main(), handler);
    ASSERT_NE(onMain, NotifyService::kInvalidToken);
    ASSERT_NE(onWorker, NotifyService::kInvalidToken);
    ASSERT_NE(other, NotifyService::kInvalidToken);
    EXPECT_NE(onMain, onWorker);
    // The list has one entry for each registration, so a name registered twice appears twice.
    EXPECT_EQ(notify.registeredNames(), (std::vector<std::string>{"com.example.a", "com.example.a", "com.example.b"}));

    notify.post("com.example.a");
    // Never inline: the main run loop's handler waits for the loop.
    worker.drain();
    // The worker has finished its call, but the main handler has not run, because this thread has
    // not pumped its loop yet.
    EXPECT_EQ(heard.take(), (std::vector<Dispatch>{{onWorker, worker.id()}}));
    pump();
    EXPECT_EQ(heard.take(), (std::vector<Dispatch>{{onMain, std::this_thread::get_id()}}));

    // The two posts are opposites: the first is heard but not recorded as the daemon's, and the
    // second is recorded although nobody is registered for it.
    notify.simulatePost("com.example.b");
    notify.post("com.example.c");
    pump();
    EXPECT_EQ(heard.take(), (std::vector<Dispatch>{{other, std::this_thread::get_id()}}));
    EXPECT_EQ(notify.postedNames(), (std::vector<std::string>{"com.example.a", "com.example.c"}));
}

TEST(NotifyServiceTests, CancelledAndFailedRegistrationsHearNothing)
{
    SimulatedNotifyService notify;
    int calls = 0;
    auto handler = [&calls](int) { ++calls; };

    const int token = notify.registerDispatch("com.example.a", RunLoop::main(), handler);
    notify.simulatePost("com.example.a");
    // Cancelled with the handler still pending: it does not start.
    notify.cancel(token);
    pump();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(notify.registeredNames().empty());
    // A cancelled token no longer leads to the name: its state reads as absent, not as 0, and a
    // write through it is refused.
    EXPECT_EQ(notify.state(token), std::nullopt);
    EXPECT_FALSE(notify.setState(token, 1));

    notify.setRegistrationFails("com.example.a", true);
    EXPECT_EQ(notify.registerDispatch("com.example.a", RunLoop::main(), handler), NotifyService::kInvalidToken);
    EXPECT_EQ(notify.registerDispatch("", RunLoop::main(), handler), NotifyService::kInvalidToken);
    // The value a failed registration returns can be passed to cancel, so callers need not check
    // it first.
    notify.cancel(NotifyService::kInvalidToken);
    EXPECT_EQ(notify.state(NotifyService::kInvalidToken), std::nullopt);
    notify.setRegistrationFails("com.example.a", false);
    EXPECT_NE(notify.registerDispatch("com.example.a", RunLoop::main(), handler), NotifyService::kInvalidToken);
    // A single entry is left: the cancelled registration and the failed attempts leave no trace in
    // the list.
    EXPECT_EQ(notify.registeredNames(), std::vector<std::string>{"com.example.a"});
}

TEST(NotifyServiceTests, StatesBelongToTheNameStartAtZeroAndCanBeMadeUnreadable)
{
    SimulatedNotifyService notify;
    const int first = notify.registerDispatch("com.example.orientation", RunLoop::main(), [](int) {});
    const int second = notify.registerDispatch("com.example.orientation", RunLoop::main(), [](int) {});
    const int other = notify.registerDispatch("com.example.other", RunLoop::main(), [](int) {});

    EXPECT_EQ(notify.state(first), 0U);
    // Sets the state by name without a token, and both registrations of that name see it.
    notify.setStateForName("com.example.orientation", 3);
    EXPECT_EQ(notify.state(first), 3U);
    EXPECT_EQ(notify.state(second), 3U);
    EXPECT_EQ(notify.state(other), 0U);

    // A state set through one token is the name's, for every token of it.
    ASSERT_TRUE(notify.setState(second, std::uint64_t{1} << 40));
    // 1 << 40 needs more than 32 bits; a state cut to 32 bits would read as 0.
    EXPECT_EQ(notify.state(first), std::uint64_t{1} << 40);
    EXPECT_EQ(notify.stateForName("com.example.orientation"), std::uint64_t{1} << 40);

    notify.setStateUnreadable("com.example.orientation", true);
    // An unreadable state gives an empty result, which a caller can tell from 0. The value is kept
    // underneath and reads the same once the switch is off again.
    EXPECT_EQ(notify.state(first), std::nullopt);
    EXPECT_EQ(notify.state(other), 0U);
    notify.setStateUnreadable("com.example.orientation", false);
    EXPECT_EQ(notify.state(first), std::uint64_t{1} << 40);
}

TEST(NotifyServiceTests, ImmediateObserversHearEachPostAndCoalescedOnesOnePerPendingBurst)
{
    WorkerThread worker;
    SimulatedNotifyService notify;
    notify.setCallbackExecutor(worker);
    Recorder<std::string> immediate;
    Recorder<std::string> coalesced;
    Recorder<std::thread::id> threads;

    const auto first = notify.addObserver("com.example.a", NotifyService::Delivery::Immediate, [&](const std::string& name) {
        immediate.add(name);
        threads.add(std::this_thread::get_id());
    });
    const auto second = notify.addObserver("com.example.a", NotifyService::Delivery::Coalesced,
                                           [&](const std::string& name) { coalesced.add(name); });
    ASSERT_NE(first, NotifyService::kNoObserver);
    ASSERT_NE(first, second);
    EXPECT_EQ(notify.observedNames(), (std::vector<std::string>{"com.example.a", "com.example.a"}));

    // Hold the worker so that the three posts come while the first callbacks are pending.
    auto release = worker.hold();
    notify.post("com.example.a");
    notify.simulatePost("com.example.a");
    notify.post("com.example.b");
    notify.post("com.example.a");
    // Has to come before the drain, which would otherwise wait for a worker that is still being
    // held.
    release.set_value();
    worker.drain();
    // Four posts were made, one of them under another name. The immediate observer hears the other
    // three, and the coalesced one hears a single call, because its first was still pending when
    // the rest came.
    EXPECT_EQ(immediate.take(), std::vector<std::string>(3, "com.example.a"));
    EXPECT_EQ(coalesced.take(), std::vector<std::string>{"com.example.a"});
    EXPECT_EQ(threads.take(), std::vector<std::thread::id>(3, worker.id()));

    // Once the burst has been heard, the next post is heard again.
    notify.post("com.example.a");
    worker.drain();
    EXPECT_EQ(coalesced.take().size(), 1U);
    // Clears the entry made by the last post, so that the list checked at the end can hold just
    // what came after the removal.
    immediate.take();

    // Removed with a callback pending: it does not start.
    auto releaseAgain = worker.hold();
    notify.post("com.example.a");
    notify.removeObserver(first);
    notify.removeObserver(second);
    // Removing an observer a second time is allowed and changes nothing.
    notify.removeObserver(second);
    releaseAgain.set_value();
    worker.drain();
    EXPECT_TRUE(immediate.take().empty());
    EXPECT_TRUE(coalesced.take().empty());
    EXPECT_TRUE(notify.observedNames().empty());
}

TEST(NotifyServiceTests, EachRootHasAServiceOfItsOwn)
{
    TemporaryDirectory first;
    TemporaryDirectory second;
    auto service = SimulatedNotifyService::forRoot(first.path());
    // Pointers are compared, so another spelling of the same directory, such as one with a "." in
    // it, has to lead to the very same object and not just to an equal one.
    EXPECT_EQ(SimulatedNotifyService::forRoot(first.path() / ""), service);
    EXPECT_EQ(SimulatedNotifyService::forRoot(first.path() / "." / ""), service);
    auto other = SimulatedNotifyService::forRoot(second.path());
    ASSERT_NE(other, service);

    int heardHere = 0;
    int heardThere = 0;
    // The same name is registered in both services, so a post or a state that crossed from one
    // root to the other would be noticed.
    service->registerDispatch("com.example.a", RunLoop::main(), [&](int) { ++heardHere; });
    other->registerDispatch("com.example.a", RunLoop::main(), [&](int) { ++heardThere; });
    service->setStateForName("com.example.a", 7);
    service->post("com.example.a");
    pump();
    EXPECT_EQ(heardHere, 1);
    EXPECT_EQ(heardThere, 0);
    EXPECT_EQ(other->stateForName("com.example.a"), 0U);
    EXPECT_TRUE(other->postedNames().empty());
}

} // namespace
