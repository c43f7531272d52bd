#include "platform/services/simulated/SimulatedSandboxExtensionService.h"

#include <cerrno>

std::int64_t SimulatedSandboxExtensionService::consume(const std::string& token, int* errorNumber)
{
    std::lock_guard lock(mMutex);
    mConsumedTokens.push_back(token);
    if (!mValidTokens.contains(token)) {
        if (errorNumber) *errorNumber = EINVAL;
        return -1;
    }
    const std::int64_t handle = mNextHandle++;
    mHandlesGivenOut.push_back(handle);
    mHeldHandles.insert(handle);
    return handle;
}

int SimulatedSandboxExtensionService::release(std::int64_t handle)
{
    std::lock_guard lock(mMutex);
    mReleasedHandles.push_back(handle);
    return mHeldHandles.erase(handle) ? 0 : -1;
}

void SimulatedSandboxExtensionService::addValidToken(std::string token)
{
    std::lock_guard lock(mMutex);
    mValidTokens.insert(std::move(token));
}

std::vector<std::string> SimulatedSandboxExtensionService::consumedTokens() const
{
    std::lock_guard lock(mMutex);
    return mConsumedTokens;
}

std::vector<std::int64_t> SimulatedSandboxExtensionService::handlesGivenOut() const
{
    std::lock_guard lock(mMutex);
    return mHandlesGivenOut;
}

std::vector<std::int64_t> SimulatedSandboxExtensionService::releasedHandles() const
{
    std::lock_guard lock(mMutex);
    return mReleasedHandles;
}

std::set<std::int64_t> SimulatedSandboxExtensionService::heldHandles() const
{
    std::lock_guard lock(mMutex);
    return mHeldHandles;
}
