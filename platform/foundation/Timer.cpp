#include "platform/foundation/Timer.h"

#include "platform/foundation/RunLoop.h"

Timer::Timer(double fireDate, std::uint64_t sequence, std::function<void(Timer&)> action, Value userInfo)
    : mFireDate(fireDate), mSequence(sequence), mAction(std::move(action)), mUserInfo(std::move(userInfo))
{
}

void Timer::invalidate()
{
    if (!mValid) return;
    mValid = false;
    // Dropping the action breaks what it captured; when it is running, fire() already moved it out.
    // Taken first, because the loop may hold the last reference to this timer.
    auto action = std::move(mAction);
    RunLoop::main().unscheduleTimer(*this);
}

void Timer::fire()
{
    if (!mValid) return;
    // The loop may hold the last reference: keep the timer alive for the action's `Timer&`.
    auto self = sharedAs<Timer>();
    auto action = std::move(mAction);
    invalidate();
    // An exception from the action ends the process rather than unwinding through the loop.
    [&]() noexcept { action(*this); }();
}
