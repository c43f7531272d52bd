#include "platform/services/simulated/SimulatedLockScreenPluginService.h"

#include <utility>

SimulatedLockScreenPluginService::SimulatedLockScreenPluginService(std::shared_ptr<SimulatedNotifyService> notify)
    : mNotify(std::move(notify))
{
}

void SimulatedLockScreenPluginService::enableBundle(std::string_view bundleName, const std::optional<Value::Dictionary>& context)
{
    std::lock_guard lock(mMutex);
    mCalls.push_back(Call{true, std::string(bundleName), context, std::this_thread::get_id()});
    mLoaded.insert_or_assign(std::string(bundleName), context);
}

void SimulatedLockScreenPluginService::disableBundle(std::string_view bundleName)
{
    std::lock_guard lock(mMutex);
    mCalls.push_back(Call{false, std::string(bundleName), std::nullopt, std::this_thread::get_id()});
    if (auto found = mLoaded.find(bundleName); found != mLoaded.end()) mLoaded.erase(found);
}

bool SimulatedLockScreenPluginService::postAsPlugin(std::string_view bundleName, std::string_view notifyName)
{
    {
        std::lock_guard lock(mMutex);
        if (!mLoaded.contains(bundleName)) return false;
    }
    mNotify->simulatePost(notifyName);
    return true;
}

std::map<std::string, std::optional<Value::Dictionary>, std::less<>> SimulatedLockScreenPluginService::loadedBundles() const
{
    std::lock_guard lock(mMutex);
    return mLoaded;
}

std::vector<SimulatedLockScreenPluginService::Call> SimulatedLockScreenPluginService::calls() const
{
    std::lock_guard lock(mMutex);
    return mCalls;
}
