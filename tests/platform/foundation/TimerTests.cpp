#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    RunLoop& loop = RunLoop::main();
    std::vector<std::string> fired;

    std::shared_ptr<Timer> schedule(double interval, std::string name)
    {
        return loop.scheduleTimer(interval, [this, name](Timer&) { fired.push_back(name); });
    }
};

TEST_F(TimerTest, FiresInDueOrderAndSameTimeInSchedulingOrder)
{
    schedule(3, "3");
    schedule(1, "1 first");
    schedule(2, "2");
    schedule(1, "1 second");
    schedule(0, "0");
    schedule(4, "4");
    EXPECT_TRUE(fired.empty());  // not even the 0-second timer runs inline
    clock->advance(3.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"0", "1 first", "1 second", "2", "3"}));
    clock->advance(0.5);
    EXPECT_EQ(fired.back(), "4");
}

TEST_F(TimerTest, TheLoopHoldsTheTimerUntilItFiresAndThenLetsGo)
{
    std::weak_ptr<Timer> weak = schedule(1, "unheld");
    ASSERT_FALSE(weak.expired());
    clock->advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"unheld"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(loop.nextFireDate());
}

TEST_F(TimerTest, ActionSchedulingAnotherTimerFiresItWithinTheSameAdvance)
{
    double secondFiredAt = -1;
    const double start = clock->monotonicNow();
    loop.scheduleTimer(1, [&](Timer&) {
        loop.scheduleTimer(1.5, [&](Timer&) { secondFiredAt = clock->monotonicNow() - start; });
        loop.scheduleTimer(5, [&](Timer&) { fired.push_back("too late"); });
    });
    clock->advance(3);
    EXPECT_DOUBLE_EQ(secondFiredAt, 2.5);
    EXPECT_TRUE(fired.empty());
}

TEST_F(TimerTest, InvalidatedTimerNeverCallsBackAndReleasesItsAction)
{
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weakCaptured = captured;
    auto timer = loop.scheduleTimer(1, [this, captured](Timer&) { fired.push_back("invalidated"); });
    captured.reset();
    timer->invalidate();
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(weakCaptured.expired());
    EXPECT_FALSE(loop.nextFireDate());
    timer->fire();
    clock->advance(2);
    EXPECT_TRUE(fired.empty());
}

TEST_F(TimerTest, InvalidateFromInsideTheActionIsSafeAndStopsATimerDueAtTheSameTime)
{
    std::shared_ptr<Timer> other;
    loop.scheduleTimer(1, [&](Timer& self) {
        self.invalidate();
        self.invalidate();
        self.fire();  // invalid by now: does nothing
        other->invalidate();
        fired.push_back(self.isValid() ? "still valid" : "invalid inside");
    });
    other = schedule(1, "other");
    clock->advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"invalid inside"}));
}

TEST_F(TimerTest, FireRunsNowOnceAndKeepsUserInfo)
{
    auto timer = loop.scheduleTimer(
        10, [this](Timer& self) { fired.push_back(*self.userInfo().string()); }, Value("token"));
    EXPECT_DOUBLE_EQ(timer->fireDate(), clock->monotonicNow() + 10);
    timer->fire();
    EXPECT_EQ(fired, (std::vector<std::string>{"token"}));
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(timer->userInfo(), Value("token"));
    timer->fire();
    clock->advance(20);
    EXPECT_EQ(fired.size(), 1u);
}

}  // namespace
