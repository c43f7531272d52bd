#include "platform/services/simulated/SimulatedHomarchService.h"

#include <utility>

SimulatedHomarchService::SimulatedHomarchService(State state, std::shared_ptr<SimulatedNotifyService> notify)
    : mNotify(std::move(notify)), mState(std::move(state))
{
    mNotify->setStateForName(kHasBlankedScreenNotifyName, mState.screenBlanked ? 1 : 0);
}

const SimulatedHomarchService::Application* SimulatedHomarchService::find(std::string_view identifier) const
{
    for (const Application& application : mState.applications)
        if (application.bundleIdentifier == identifier) return &application;
    return nullptr;
}

std::optional<std::string> SimulatedHomarchService::frontmostApplicationDisplayIdentifier() const
{
    std::lock_guard lock(mMutex);
    return mState.frontmostApplication;
}

std::vector<std::string> SimulatedHomarchService::applicationDisplayIdentifiers() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> identifiers;
    for (const Application& application : mState.applications) identifiers.push_back(application.bundleIdentifier);
    return identifiers;
}

std::optional<std::string> SimulatedHomarchService::localizedApplicationNameForDisplayIdentifier(std::string_view identifier) const
{
    std::lock_guard lock(mMutex);
    const Application* application = find(identifier);
    return application ? application->localizedName : std::nullopt;
}

std::optional<Value::Data> SimulatedHomarchService::iconImagePNGDataForDisplayIdentifier(std::string_view identifier) const
{
    std::lock_guard lock(mMutex);
    const Application* application = find(identifier);
    return application ? application->iconPNG : std::nullopt;
}

bool SimulatedHomarchService::isScreenLocked() const
{
    std::lock_guard lock(mMutex);
    return mState.screenLocked;
}

void SimulatedHomarchService::lockDevice(int flags)
{
    bool changed = false;
    {
        std::lock_guard lock(mMutex);
        mLockRequests.push_back(flags);
        changed = !std::exchange(mState.screenLocked, true);
    }
    if (changed) announceLockState();
}

void SimulatedHomarchService::wakeScreen()
{
    bool wasBlanked = false;
    {
        std::lock_guard lock(mMutex);
        ++mWakeCount;
        wasBlanked = mState.screenBlanked;
    }
    if (wasBlanked) setScreenBlanked(false);
}

void SimulatedHomarchService::setOrientationLocked(bool locked)
{
    {
        std::lock_guard lock(mMutex);
        mOrientationLockRequests.push_back(locked);
    }
    mNotify->setStateForName(kOrientationLockNotifyName, locked ? 1 : 0);
    mNotify->simulatePost(kOrientationLockNotifyName);
}

std::vector<bool> SimulatedHomarchService::orientationLockRequests() const
{
    std::lock_guard lock(mMutex);
    return mOrientationLockRequests;
}

void SimulatedHomarchService::setApplications(std::vector<Application> applications)
{
    {
        std::lock_guard lock(mMutex);
        mState.applications = std::move(applications);
    }
    mNotify->simulatePost(kDisplayIdentifiersChangedNotifyName);
}

void SimulatedHomarchService::setFrontmostApplication(std::optional<std::string> identifier)
{
    {
        std::lock_guard lock(mMutex);
        mState.frontmostApplication = std::move(identifier);
    }
    mNotify->simulatePost(kFrontmostApplicationChangedNotifyName);
}

void SimulatedHomarchService::setScreenLocked(bool locked, bool announce)
{
    {
        std::lock_guard lock(mMutex);
        mState.screenLocked = locked;
    }
    if (announce) announceLockState();
}

void SimulatedHomarchService::announceLockState()
{
    mNotify->simulatePost(kLockStateNotifyName);
}

void SimulatedHomarchService::setScreenBlanked(bool blanked)
{
    {
        std::lock_guard lock(mMutex);
        mState.screenBlanked = blanked;
        // Under the lock, so that the state of the name follows the order of the changes.
        mNotify->setStateForName(kHasBlankedScreenNotifyName, blanked ? 1 : 0);
    }
    mNotify->simulatePost(kHasBlankedScreenNotifyName);
}

std::vector<int> SimulatedHomarchService::lockRequests() const
{
    std::lock_guard lock(mMutex);
    return mLockRequests;
}

std::size_t SimulatedHomarchService::wakeCount() const
{
    std::lock_guard lock(mMutex);
    return mWakeCount;
}

std::vector<WebTile> SimulatedHomarchService::webTiles() const
{
    std::lock_guard lock(mMutex);
    return mState.webTiles;
}

void SimulatedHomarchService::setWebTiles(std::vector<WebTile> tiles)
{
    std::lock_guard lock(mMutex);
    mState.webTiles = std::move(tiles);
}
