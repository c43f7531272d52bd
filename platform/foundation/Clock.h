#pragma once

#include <memory>

// The one source of time: monotonic seconds for timers and delays, wall-clock dates for
// certificates, file dates and the identity rotation. The process uses the system clock unless
// a test installs a ManualClock (see ManualClock.h) before it touches the run loop.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale with an arbitrary origin.
    virtual double monotonicNow() const = 0;
    // Seconds since 2001-01-01 00:00:00 UTC (the reference date of Value::Date).
    virtual double wallNow() const = 0;

    static Clock& current();
    static void install(std::shared_ptr<Clock> clock);
};
