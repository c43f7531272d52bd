#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// A one-shot timer on the main run loop, made by RunLoop::scheduleTimer. The loop holds the timer
// until it fires or is invalidated, so the caller may keep a shared pointer only to invalidate or
// fire it. The action is dropped once the timer is no longer valid; an action that refers to the
// object owning the timer captures it weakly, or the pair would keep each other alive. Main thread
// only.
class Timer final : public Object {
public:
    std::string_view className() const override { return "Timer"; }

    // Stops the timer; it never calls back afterwards. Idempotent, and safe from inside its own action.
    void invalidate();
    // Runs the action now, synchronously, and invalidates the timer. Does nothing once invalid.
    void fire();
    bool isValid() const { return mValid; }
    const Value& userInfo() const { return mUserInfo; }
    // When the timer is due, in Clock::current()'s monotonic seconds.
    double fireDate() const { return mFireDate; }

private:
    friend class RunLoop;
    Timer(double fireDate, std::uint64_t sequence, std::function<void(Timer&)> action, Value userInfo);

    const double mFireDate;
    const std::uint64_t mSequence;  // the loop's key, with mFireDate
    std::function<void(Timer&)> mAction;
    const Value mUserInfo;
    bool mValid = true;
};
