#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace {

class Target final : public Object {
public:
    std::vector<Value> received;
};

class RunLoopTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    RunLoop& loop = RunLoop::main();
    std::shared_ptr<Target> target = std::make_shared<Target>();

    void perform(const std::shared_ptr<Target>& on, std::string name, Value argument, double delay)
    {
        loop.performAfterDelay(on, std::move(name), std::move(argument), delay,
                               [](const std::shared_ptr<Object>& self, const Value& argument) {
                                   std::static_pointer_cast<Target>(self)->received.push_back(argument);
                               });
    }
};

TEST_F(RunLoopTest, RunsPostedWorkInOrderAndNeverInline)
{
    std::vector<std::string> ran;
    loop.execute([&] {
        ran.push_back("a");
        loop.execute([&] { ran.push_back("a's post"); });
        ran.push_back("a done");
    });
    loop.execute([&] { ran.push_back("b"); });
    EXPECT_TRUE(ran.empty());
    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a done", "b", "a's post"}));
}

TEST_F(RunLoopTest, PostFromAnotherThreadWakesRunUntil)
{
    std::atomic<bool> done = false;
    bool ranOnMain = false;
    std::thread poster([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        loop.execute([&] {
            ranOnMain = RunLoop::isMainThread();
            done = true;
        });
    });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 30));
    poster.join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, SocketHandlersRunOnTheMainThreadBetweenTheLoopsOwnWork)
{
    std::vector<std::string> ran;
    asio::post(loop.ioContext(), [&] {
        ran.push_back(RunLoop::isMainThread() ? "handler on main" : "handler elsewhere");
    });
    loop.execute([&] { ran.push_back("work"); });
    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"work", "handler on main"}));

    // A loop that waits on the reactor wakes for a handler made ready elsewhere, and for work.
    std::atomic<int> done = 0;
    std::thread other([&] {
        asio::post(loop.ioContext(), [&] { done += RunLoop::isMainThread() ? 1 : 100; });
        loop.execute([&] { done += RunLoop::isMainThread() ? 1 : 100; });
    });
    EXPECT_TRUE(loop.runUntil([&] { return done.load() >= 2; }, 30));
    other.join();
    EXPECT_EQ(done.load(), 2);
}

// On the system clock (no manual clock installed): a timer coming due ends a wait on the reactor.
TEST(RunLoopOnTheSystemClock, ATimerEndsAWaitOnTheReactor)
{
    bool fired = false;
    RunLoop::main().scheduleTimer(0.01, [&](Timer&) { fired = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired; }, 30));
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterItsRealTimeGuardWithoutMovingTheManualClock)
{
    bool timerFired = false;
    loop.scheduleTimer(1, [&](Timer&) { timerFired = true; });
    const double before = clock->monotonicNow();
    EXPECT_FALSE(loop.runUntil([&] { return timerFired; }, 0.05));
    EXPECT_FALSE(timerFired);
    EXPECT_EQ(clock->monotonicNow(), before);
}

TEST_F(RunLoopTest, RunUntilStopsAsSoonAsThePredicateHolds)
{
    int count = 0;
    for (int i = 0; i < 5; ++i) loop.execute([&] { ++count; });
    EXPECT_TRUE(loop.runUntil([&] { return count == 2; }, 30));
    EXPECT_EQ(count, 2);
    loop.runUntilIdle();
    EXPECT_EQ(count, 5);
}

TEST_F(RunLoopTest, PerformIsSkippedWhenItsTargetIsGone)
{
    bool ran = false;
    auto doomed = std::make_shared<Target>();
    loop.performAfterDelay(doomed, "work", Value(), 1, [&](const std::shared_ptr<Object>&, const Value&) { ran = true; });
    EXPECT_EQ(loop.pendingPerformCount(doomed.get(), "work"), 1u);
    doomed.reset();
    clock->advance(1);
    EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, PerformKeepsItsArgument)
{
    auto argumentObject = std::make_shared<Target>();
    std::weak_ptr<Target> weakArgument = argumentObject;
    perform(target, "work", Value(argumentObject), 1);
    argumentObject.reset();
    ASSERT_FALSE(weakArgument.expired());
    clock->advance(1);
    ASSERT_EQ(target->received.size(), 1u);
    EXPECT_EQ(target->received[0].object().get(), weakArgument.lock().get());
}

TEST_F(RunLoopTest, CancelsByArgumentOrByName)
{
    struct Case {
        const char* what;
        std::function<void(RunLoop&, const Target*)> cancel;
        std::vector<Value> expected;
    };
    const std::vector<Case> cases{
        {"by equal argument", [](RunLoop& l, const Target* t) { l.cancelPerform(t, "work", Value(1)); },
         {Value(2), Value("1"), Value(1.0)}},
        {"by a string argument", [](RunLoop& l, const Target* t) { l.cancelPerform(t, "work", Value("1")); },
         {Value(1), Value(2), Value(1), Value(1.0)}},
        {"by name", [](RunLoop& l, const Target* t) { l.cancelPerforms(t, "work"); }, {}},
        {"another name", [](RunLoop& l, const Target* t) { l.cancelPerforms(t, "other"); },
         {Value(1), Value(2), Value("1"), Value(1), Value(1.0)}},
        {"another target", [](RunLoop& l, const Target*) { l.cancelPerforms(nullptr, "work"); },
         {Value(1), Value(2), Value("1"), Value(1), Value(1.0)}},
    };
    for (const auto& c : cases) {
        auto on = std::make_shared<Target>();
        for (const Value& argument : {Value(1), Value(2), Value("1"), Value(1), Value(1.0)}) perform(on, "work", argument, 1);
        c.cancel(loop, on.get());
        EXPECT_EQ(loop.pendingPerformCount(on.get(), "work"), c.expected.size()) << c.what;
        clock->advance(1);
        EXPECT_EQ(on->received, c.expected) << c.what;
        EXPECT_EQ(loop.pendingPerformCount(on.get(), "work"), 0u) << c.what;
    }
}

TEST_F(RunLoopTest, ZeroDelayRunsOnALaterTurnBeforeWorkPostedAfterIt)
{
    std::vector<std::string> ran;
    loop.execute([&] { ran.push_back("posted before"); });
    loop.performAfterDelay(target, "now", Value(), 0, [&](const std::shared_ptr<Object>&, const Value&) {
        ran.push_back("perform");
    });
    loop.execute([&] { ran.push_back("posted after"); });
    EXPECT_TRUE(ran.empty());
    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted before", "perform", "posted after"}));
}

TEST_F(RunLoopTest, PerformsAndTimersDueTogetherRunInSchedulingOrder)
{
    std::vector<std::string> ran;
    auto record = [&](std::string what) {
        return [&ran, what](const std::shared_ptr<Object>&, const Value&) { ran.push_back(what); };
    };
    loop.performAfterDelay(target, "a", Value(), 2, record("perform a"));
    loop.scheduleTimer(2, [&](Timer&) { ran.push_back("timer"); });
    loop.performAfterDelay(target, "b", Value(), 2, record("perform b"));
    loop.performAfterDelay(target, "early", Value(), 1, record("perform early"));
    clock->advance(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"perform early", "perform a", "timer", "perform b"}));
}

TEST_F(RunLoopTest, CancelThenArmFiresOnceAfterTheLastArm)
{
    const double start = clock->monotonicNow();
    std::vector<double> firedAt;
    auto arm = [&] {
        loop.cancelPerforms(target.get(), "recalculate");
        loop.performAfterDelay(target, "recalculate", Value(), 0.5, [&](const std::shared_ptr<Object>&, const Value&) {
            firedAt.push_back(clock->monotonicNow() - start);
        });
        EXPECT_EQ(loop.pendingPerformCount(target.get(), "recalculate"), 1u);
    };
    for (int i = 0; i < 3; ++i) {
        arm();
        clock->advance(0.3);
    }
    EXPECT_TRUE(firedAt.empty());
    clock->advance(5);
    ASSERT_EQ(firedAt.size(), 1u);
    EXPECT_NEAR(firedAt[0], 0.6 + 0.5, 1e-9);
}

TEST_F(RunLoopTest, NextFireDateIsTheEarliestPending)
{
    EXPECT_FALSE(loop.nextFireDate());
    const double now = clock->monotonicNow();
    perform(target, "late", Value(), 7);
    auto timer = loop.scheduleTimer(3, [](Timer&) {});
    EXPECT_DOUBLE_EQ(*loop.nextFireDate(), now + 3);
    timer->invalidate();
    EXPECT_DOUBLE_EQ(*loop.nextFireDate(), now + 7);
}

TEST_F(RunLoopTest, DrivingTheLoopOffTheMainThreadAborts)
{
    auto offMain = [](auto drive) {
        std::thread thread(drive);
        thread.join();
    };
    EXPECT_DEATH(offMain([] { RunLoop::main().runUntilIdle(); }), "RunLoop::runUntilIdle called off the main thread");
    EXPECT_DEATH(offMain([] { RunLoop::main().runUntil([] { return true; }, 1); }), "RunLoop::runUntil called off");
    EXPECT_DEATH(offMain([] { RunLoop::main().run(); }), "RunLoop::run called off");
}

TEST_F(RunLoopTest, ExceptionEscapingWorkEndsTheProcess)
{
    loop.execute([] { throw std::runtime_error("escaped"); });
    EXPECT_DEATH(loop.runUntilIdle(), "");
}

}  // namespace
