#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class Timer;

// The main thread's run loop: one FIFO of work plus timers, all on the clock of Clock::current().
// The main thread is the thread that started the process (the test's thread in tests). Posting is
// safe from any thread and never runs the work inline.
class RunLoop final : public Executor {
public:
    static RunLoop& main();
    static bool isMainThread();

    // Post a block (FIFO). Safe from any thread.
    void execute(std::function<void()> work) override;

    // Perform `action(target, argument)` after `delay` seconds unless cancelled first. The target
    // is held weakly: when it is gone by then, nothing runs. A delay of 0 runs on a later turn.
    void performAfterDelay(const std::shared_ptr<Object>& target, std::string name, Value argument, double delay,
                           std::function<void(const std::shared_ptr<Object>& target, const Value& argument)> action);
    // Cancels the pending performs of (target, name, argument); argument equality is Value's.
    void cancelPerform(const Object* target, std::string_view name, const Value& argument);
    // Cancels every pending perform of (target, name), whatever its argument.
    void cancelPerforms(const Object* target, std::string_view name);
    // How many performs of (target, name) are pending: lets tests see "armed once" or "cancelled".
    std::size_t pendingPerformCount(const Object* target, std::string_view name) const;

    // A one-shot timer firing `interval` seconds from now on this loop (see Timer.h).
    std::shared_ptr<Timer> scheduleTimer(double interval, std::function<void(Timer&)> action, Value userInfo = {});

    // Runs work and timers as they come due until `predicate` holds or `timeoutSeconds` of the
    // clock have passed; true when the predicate held. On the main thread only.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
    // Runs what is posted (and what that posts) until nothing is left to run now; timers that are
    // due now run too. On the main thread only.
    void runUntilIdle();
    // Runs for ever. On the main thread only.
    [[noreturn]] void run();
};
