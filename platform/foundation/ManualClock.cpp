#include "platform/foundation/ManualClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/RunLoop.h"

ManualClock::ManualClock(double wallStart) : mWallStart(wallStart) {}

std::shared_ptr<ManualClock> ManualClock::install(double wallStart)
{
    auto clock = std::make_shared<ManualClock>(wallStart);
    Clock::install(clock);
    return clock;
}

double ManualClock::monotonicNow() const
{
    return mMonotonic.load(std::memory_order_acquire);
}

double ManualClock::wallNow() const
{
    return mWallStart + monotonicNow();
}

void ManualClock::moveTo(double monotonic)
{
    if (monotonic > monotonicNow()) mMonotonic.store(monotonic, std::memory_order_release);
}

void ManualClock::advance(double seconds)
{
    // The loop's timers are dated on the current clock: advancing another one would never reach them.
    if (&Clock::current() != this) {
        std::fprintf(stderr, "ManualClock::advance: this clock is not installed (use ManualClock::install)\n");
        std::abort();
    }
    RunLoop& loop = RunLoop::main();
    const double end = monotonicNow() + std::max(seconds, 0.0);
    loop.runUntilIdle();
    for (auto next = loop.nextFireDate(); next && *next <= end; next = loop.nextFireDate()) {
        moveTo(*next);
        loop.runUntilIdle();
    }
    moveTo(end);
    loop.runUntilIdle();
}
