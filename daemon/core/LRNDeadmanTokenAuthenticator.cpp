#include "daemon/core/LRNDeadmanTokenAuthenticator.h"

#include "platform/foundation/RunLoop.h"

std::shared_ptr<LRNDeadmanTokenAuthenticator> LRNDeadmanTokenAuthenticator::sharedInstance()
{
    // Never destroyed, like the permanent set.
    static const auto* instance = new std::shared_ptr<LRNDeadmanTokenAuthenticator>(std::make_shared<LRNDeadmanTokenAuthenticator>());
    return *instance;
}

LRNDeadmanTokenAuthenticator::LRNDeadmanTokenAuthenticator(double timeInterval) : mTimeInterval(timeInterval) {}

bool LRNDeadmanTokenAuthenticator::isTokenAuthenticated(std::string_view token) const
{
    return mTimersByToken.contains(token);
}

void LRNDeadmanTokenAuthenticator::authenticateToken(std::string_view token)
{
    auto found = mTimersByToken.find(token);
    if (found != mTimersByToken.end()) found->second->invalidate();
    std::weak_ptr<LRNDeadmanTokenAuthenticator> weakSelf = weakAs<LRNDeadmanTokenAuthenticator>();
    std::shared_ptr<Timer> timer = RunLoop::main().scheduleTimer(
        mTimeInterval,
        [weakSelf](Timer& fired) {
            if (auto self = weakSelf.lock()) self->timerDidFire(fired);
        },
        Value(token));
    if (found != mTimersByToken.end())
        found->second = std::move(timer);
    else
        mTimersByToken.emplace(std::string(token), std::move(timer));
}

void LRNDeadmanTokenAuthenticator::deauthenticateToken(std::string_view token)
{
    auto found = mTimersByToken.find(token);
    if (found == mTimersByToken.end()) return;
    // Firing removes the entry, and with it the map's hold on the timer.
    std::shared_ptr<Timer> timer = found->second;
    timer->fire();
}

void LRNDeadmanTokenAuthenticator::timerDidFire(const Timer& timer)
{
    const std::string* token = timer.userInfo().string();
    if (!token) return;
    // Only the token's current timer ends it; an earlier one was invalidated when it was replaced.
    auto found = mTimersByToken.find(*token);
    if (found != mTimersByToken.end() && found->second.get() == &timer) mTimersByToken.erase(found);
}
