/*
 * Checks the process-wide clock in its two forms: the system clock, which passes by itself, and a
 * manual one that moves when a test advances it. ManualClock::install() replaces what
 * Clock::current() returns, and advancing it also drives the timers and posted blocks of the main
 * RunLoop. Expected dates are worked out separately with timegm and shifted to the reference date.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

namespace {

double referenceSecondsOf(int year, int month, int day, int hour)
{
    // std::tm counts years from 1900 and months from 0, so 2026, 9 becomes 126, 8. timegm reads
    // the fields as UTC, which keeps the result independent of the machine's time zone.
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    return static_cast<double>(timegm(&utc)) - Value::kReferenceDateUnixTime;
}

TEST(ClockTest, SystemClockCountsWallTimeFromTheReferenceDate)
{
    const double unixNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The two clocks are read one after the other, so they can only agree within a tolerance.
    EXPECT_NEAR(Clock::current().wallNow(), unixNow - Value::kReferenceDateUnixTime, 60.0);
    EXPECT_TRUE(Clock::current().passesByItself());
}

TEST(ClockTest, ManualClockStartsAtItsFixedDateOrTheOneGiven)
{
    EXPECT_DOUBLE_EQ(ManualClock::install()->wallNow(), referenceSecondsOf(2026, 9, 1, 8));
    auto clock = ManualClock::install(referenceSecondsOf(2030, 1, 2, 3));
    EXPECT_EQ(&Clock::current(), clock.get());
    EXPECT_DOUBLE_EQ(Clock::current().wallNow(), referenceSecondsOf(2030, 1, 2, 3));
    EXPECT_FALSE(Clock::current().passesByItself());
}

TEST(ClockTest, WallAndMonotonicMoveTogetherUnderAdvance)
{
    auto clock = ManualClock::install();
    const double wallStart = clock->wallNow();
    const double monotonicStart = clock->monotonicNow();
    struct Step {
        double advance;
        // expectedTotal is the running sum since the start, not the step's own span: 0.25 + 0 +
        // 86400 + 0 + 0.001 = 86400.251.
        double expectedTotal;
    };
    // A negative span does not move time backwards.
    const std::vector<Step> steps{{0.25, 0.25}, {0, 0.25}, {86400, 86400.25}, {-5, 86400.25}, {1e-3, 86400.251}};
    for (const auto& step : steps) {
        clock->advance(step.advance);
        EXPECT_NEAR(clock->monotonicNow() - monotonicStart, step.expectedTotal, 1e-6) << step.advance;
        EXPECT_NEAR(clock->wallNow() - wallStart, step.expectedTotal, 1e-6) << step.advance;
    }
}

TEST(ClockTest, ReplacedClockStaysUsableAndNullGoesBackToTheSystemClock)
{
    Clock& first = *ManualClock::install(100.0);
    ManualClock::install(200.0);
    EXPECT_DOUBLE_EQ(first.wallNow(), 100.0);  // not destroyed although no one else holds it
    Clock::install(nullptr);
    EXPECT_TRUE(Clock::current().passesByItself());
    EXPECT_GT(Clock::current().wallNow(), referenceSecondsOf(2020, 1, 1, 0));
}

TEST(ClockTest, AdvanceStopsAtEachDueDateAndRunsWhatItPosts)
{
    auto clock = ManualClock::install();
    RunLoop& loop = RunLoop::main();
    const double start = clock->monotonicNow();
    std::vector<std::pair<const char*, double>> seen;
    // Notes the clock's reading while the callback runs, which shows whether time stood at the due
    // date or had already jumped to the end.
    auto record = [&](const char* what) { seen.emplace_back(what, Clock::current().monotonicNow() - start); };
    loop.execute([&] { record("posted before"); });
    loop.scheduleTimer(2.5, [&](Timer&) { record("timer 2.5"); });
    loop.scheduleTimer(1.0, [&](Timer&) {
        record("timer 1");
        loop.execute([&] { record("posted by timer 1"); });
    });
    loop.scheduleTimer(3.5, [&](Timer&) { record("timer 3.5"); });
    // Going from 0 to 3.0 passes the due dates 1.0 and 2.5. The block posted at 1.0 must run
    // before time moves on to 2.5, and the timer at 3.5 waits for the next advance.
    clock->advance(3.0);
    EXPECT_EQ(seen, (std::vector<std::pair<const char*, double>>{
                        {"posted before", 0}, {"timer 1", 1.0}, {"posted by timer 1", 1.0}, {"timer 2.5", 2.5}}));
    EXPECT_DOUBLE_EQ(clock->monotonicNow() - start, 3.0);
    clock->advance(0.5);
    EXPECT_EQ(seen.back(), (std::pair<const char*, double>{"timer 3.5", 3.5}));
}

TEST(ClockDeathTest, AdvancingAClockThatIsNotInstalledAborts)
{
    // The clock is built directly, not through install(), so Clock::current() is a different one.
    ManualClock stray;
    EXPECT_DEATH(stray.advance(1.0), "not installed");
}

}  // namespace
