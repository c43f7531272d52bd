#pragma once

#include <memory>

// The one source of time: monotonic seconds for timers and delays, wall-clock dates for
// certificates, file dates and the identity rotation. The process uses the system clock unless
// a test installs a ManualClock (see ManualClock.h) before it touches the run loop.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale with an arbitrary origin. Safe from any thread.
    virtual double monotonicNow() const = 0;
    // Seconds since 2001-01-01 00:00:00 UTC (the reference date of Value::Date). Safe from any thread.
    virtual double wallNow() const = 0;
    // True when time passes by itself (the system clock); false when only advance() moves it,
    // so that a waiting run loop knows no timer can come due while it sleeps.
    virtual bool passesByItself() const { return true; }

    // The installed clock, or the system clock. References stay valid for the life of the process:
    // a replaced clock is kept, so a thread that read the old one never reads a destroyed object.
    static Clock& current();
    // Installs `clock` process-wide; nullptr goes back to the system clock.
    static void install(std::shared_ptr<Clock> clock);
};
