#pragma once

#include <atomic>
#include <memory>

#include "platform/foundation/Clock.h"

// A clock that moves only when a test advances it, driving the main run loop as it goes, so that
// every timer and delayed perform can be tested without waiting.
class ManualClock final : public Clock {
public:
    // 2026-09-01 08:00:00 UTC as seconds since the reference date.
    static constexpr double kDefaultWallStart = 809942400.0;

    explicit ManualClock(double wallStart = kDefaultWallStart);

    // Makes a manual clock and installs it as Clock::current().
    static std::shared_ptr<ManualClock> install(double wallStart = kDefaultWallStart);

    double monotonicNow() const override;
    double wallNow() const override;
    bool passesByItself() const override { return false; }

    // Moves time forward by `seconds` (a negative span counts as 0), on the main thread. First
    // runs what is due now (posted work and due timers and performs, with what they post); then,
    // while a timer or perform falls due within the span, moves to its date and runs what is due
    // then; finally moves to the end of the span and runs what is due. Monotonic and wall time
    // move together.
    void advance(double seconds);

private:
    void moveTo(double monotonic);

    const double mWallStart;
    std::atomic<double> mMonotonic{0};
};
