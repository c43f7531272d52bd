#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/foundation/RateLimiter.h"

// Cuts the connections of the HTTP listeners whose request has not arrived whole in time. A
// worker arms its connection's deadline when it takes the connection (so that it covers a TLS
// handshake) and again after each answer (the next request on a kept-alive connection), and
// disarms it once the answer begins. When a deadline passes, the watchdog shuts the socket down
// both ways, which ends the worker's blocked read at once: a peer that sends a byte now and then,
// each within the read time-out, holds a worker no longer than the deadline.
//
// Deadlines are kept ordered by date (O(log n) to arm or disarm one); one thread of its own, begun
// with the first deadline, waits for the earliest. Dates are on Clock::current(): with a clock that
// does not pass by itself (a test's manual clock) there is no thread, and whoever moves the clock
// calls cutOverdue(). The first cut of a listener is logged at once; the ones after it within a
// minute are only counted and named in its next line.
class HTTPRequestWatchdog {
public:
    // The process's one watchdog, which every listener shares.
    static HTTPRequestWatchdog& shared();

    HTTPRequestWatchdog() = default;
    ~HTTPRequestWatchdog();
    HTTPRequestWatchdog(const HTTPRequestWatchdog&) = delete;
    HTTPRequestWatchdog& operator=(const HTTPRequestWatchdog&) = delete;

    // The deadline of one connection, on the worker that serves it. The descriptor must stay open
    // while the deadline is armed: disarm it (or destroy it) before closing the descriptor.
    class Deadline {
    public:
        // `listener` names the listener in the log ("the resource hosting"); it outlives this.
        Deadline(HTTPRequestWatchdog& watchdog, int descriptor, std::string_view listener, double seconds);
        ~Deadline() { disarm(); }
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;

        // The connection is cut `seconds` from now unless the deadline is disarmed or armed again first.
        void arm();
        void disarm();
        bool isArmed() const;
        // Whether the watchdog has cut the connection.
        bool wasCut() const;

    private:
        friend class HTTPRequestWatchdog;
        HTTPRequestWatchdog& mWatchdog;
        const int mDescriptor;
        const std::string_view mListener;
        const double mSeconds;
        // Its place among the watchdog's deadlines while armed; under the watchdog's mutex.
        std::optional<std::pair<double, std::uint64_t>> mKey;
        bool mCut = false;
    };

    // Shuts down every connection whose deadline has passed and answers how many. The watchdog's
    // thread calls it; so does a test that moved a manual clock.
    std::size_t cutOverdue();
    // Deadlines armed now.
    std::size_t armedCount() const;
    // How long the thread sleeps when the earliest deadline is at `deadline` and it is `now`: none
    // once it has passed, and an hour at the most, which a steady_clock duration holds whatever the
    // time-out (one of centuries, as a setting may ask, would not fit, and the thread would wake
    // at once, again and again, while the connection lasts).
    static std::chrono::nanoseconds sleepBefore(double deadline, double now);

private:
    using Key = std::pair<double, std::uint64_t>;

    void arm(Deadline& deadline);
    void disarm(Deadline& deadline);
    std::size_t cutOverdueLocked(std::unique_lock<std::mutex>& lock);
    void watch();

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    // By date, then by arming order.
    std::map<Key, Deadline*> mDeadlines;
    std::uint64_t mNextOrder = 0;
    RateLimiter mCutLines;
    std::thread mThread;
    bool mStopping = false;
};
