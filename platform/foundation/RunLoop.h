#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class Timer;
namespace asio {
class io_context;
}

// The main thread's run loop: one FIFO of work plus timers, all on the clock of Clock::current().
// The main thread is the thread that started the process (the test's thread in tests). Posting is
// safe from any thread and never runs the work inline.
//
// Everything runs in one order: by the time it became due, and in the order it was scheduled when
// that ties. Posted work is due when posted, a timer or perform at its date; so a perform with a
// delay of 0 runs before work posted after it, and work posted while draining runs after what was
// already queued. An exception escaping work, a timer or a perform ends the process.
//
// The loop is also the reactor of the process's sockets: it waits on ioContext() when it has
// nothing to run, and runs the socket handlers that are ready between its own items, so that a
// frame is read, handled and answered on the main thread without a hand-off to another thread.
class RunLoop final : public Executor {
public:
    // Lives for the whole process (never destroyed), so that work posted during exit meets a live loop.
    static RunLoop& main();
    static bool isMainThread();

    // Post a block (FIFO). Safe from any thread.
    void execute(std::function<void()> work) override;

    // The sockets' reactor. Its handlers run on the main thread, whenever the loop runs (run,
    // runUntil, runUntilIdle and so ManualClock::advance); nothing else runs it.
    asio::io_context& ioContext();

    // Perform `action(target, argument)` after `delay` seconds unless cancelled first. The target
    // is held weakly: when it is gone by then, nothing runs. A delay of 0 runs on a later turn.
    // Performs due at the same time run in the order they were scheduled. Main thread only, as
    // are the cancels and the count.
    void performAfterDelay(const std::shared_ptr<Object>& target, std::string name, Value argument, double delay,
                           std::function<void(const std::shared_ptr<Object>& target, const Value& argument)> action);
    // Cancels the pending performs of (target, name, argument); argument equality is Value's.
    void cancelPerform(const Object* target, std::string_view name, const Value& argument);
    // Cancels every pending perform of (target, name), whatever its argument.
    void cancelPerforms(const Object* target, std::string_view name);
    // How many performs of (target, name) are pending: lets tests see "armed once" or "cancelled".
    std::size_t pendingPerformCount(const Object* target, std::string_view name) const;

    // A one-shot timer firing `interval` seconds from now on this loop (see Timer.h). Main thread only.
    std::shared_ptr<Timer> scheduleTimer(double interval, std::function<void(Timer&)> action, Value userInfo = {});

    // The date of the earliest pending timer or perform on the monotonic scale, if any.
    std::optional<double> nextFireDate() const;

    // Runs work and timers as they come due until `predicate` holds; true when it did. The timeout
    // is a guard in real (steady) time whatever clock is installed. When nothing is runnable the
    // loop sleeps until work is posted (from another thread) or, on a clock that passes by itself,
    // until the next timer; a manual clock does not move here, so its timers fire only through
    // ManualClock::advance. On the main thread only.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
    // Runs what is posted (and what that posts) until nothing is left to run now; timers that are
    // due now and socket handlers that are ready run too. On the main thread only.
    void runUntilIdle();
    // Runs for ever. On the main thread only.
    [[noreturn]] void run();

private:
    friend class Timer;
    using PerformAction = std::function<void(const std::shared_ptr<Object>&, const Value&)>;
    // (due date, scheduling sequence): the one order in which everything runs.
    using Key = std::pair<double, std::uint64_t>;
    struct Posted {
        Key key;
        std::function<void()> work;
    };
    struct Scheduled {
        std::shared_ptr<Timer> timer;  // a timer, or else a perform:
        std::weak_ptr<Object> target;
        const Object* targetIdentity = nullptr;
        std::string name;
        Value argument;
        PerformAction action;
    };

    struct Reactor;

    RunLoop();
    static void requireMainThread(const char* function);
    // Runs the earliest runnable item; false when nothing is runnable now.
    bool runOne();
    // Runs one socket handler that is ready, without waiting; false when none is.
    bool pollOneHandler();
    // Waits for socket events and runs the first handler that is ready, until work is posted or
    // scheduled, the next timer is due on a clock that passes by itself, or `deadline` (steady
    // time) passes.
    void waitForWork(const std::optional<std::chrono::steady_clock::time_point>& deadline);
    // Wakes a loop that waits on the reactor (called with mMutex held, after queueing).
    void wakeLocked();
    void unscheduleTimer(const Timer& timer);
    // The pending performs of (target, name) that `matches`, taken out; the rest stay.
    template <class Matches>
    std::size_t removePerforms(const Object* target, std::string_view name, const Matches& matches);
    // Takes a perform that leaves the schedule out of the index (mMutex held).
    void unindexPerform(const Key& key, const Scheduled& item);

    const std::unique_ptr<Reactor> mReactor;
    mutable std::mutex mMutex;
    bool mWaiting = false;  // the main thread waits in the reactor: a post from elsewhere wakes it
    std::deque<Posted> mPosted;
    std::map<Key, Scheduled> mScheduled;
    // The performs of mScheduled by (target, name), so that a cancel or a count costs the
    // performs it concerns, not every pending timer and perform of the process.
    struct PerformOwnerLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return std::pair<const Object*, std::string_view>(a.first, a.second) < std::pair<const Object*, std::string_view>(b.first, b.second);
        }
    };
    std::map<std::pair<const Object*, std::string>, std::set<Key>, PerformOwnerLess> mPerformsByOwner;
    std::uint64_t mSequence = 0;  // also tells a sleeping loop that something was posted or scheduled
};
