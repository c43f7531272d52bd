#include "platform/services/simulated/SimulatedStatusBarService.h"

void SimulatedStatusBarService::addStatusBarItem(int item)
{
    std::lock_guard lock(mMutex);
    ++mItems[item];
    mCalls.push_back("add item " + std::to_string(item));
}

void SimulatedStatusBarService::removeStatusBarItem(int item)
{
    std::lock_guard lock(mMutex);
    if (auto found = mItems.find(item); found != mItems.end() && --found->second == 0) mItems.erase(found);
    mCalls.push_back("remove item " + std::to_string(item));
}

void SimulatedStatusBarService::addStyleOverrides(std::uint32_t overrides)
{
    std::lock_guard lock(mMutex);
    for (int bit = 0; bit < 32; ++bit)
        if (overrides & (std::uint32_t{1} << bit)) ++mOverrideBitCounts[bit];
    mCalls.push_back("add style overrides " + std::to_string(overrides));
}

void SimulatedStatusBarService::removeStyleOverrides(std::uint32_t overrides)
{
    std::lock_guard lock(mMutex);
    for (int bit = 0; bit < 32; ++bit) {
        if (!(overrides & (std::uint32_t{1} << bit))) continue;
        if (auto found = mOverrideBitCounts.find(bit); found != mOverrideBitCounts.end() && --found->second == 0)
            mOverrideBitCounts.erase(found);
    }
    mCalls.push_back("remove style overrides " + std::to_string(overrides));
}

std::map<int, int> SimulatedStatusBarService::items() const
{
    std::lock_guard lock(mMutex);
    return mItems;
}

bool SimulatedStatusBarService::isItemShown(int item) const
{
    std::lock_guard lock(mMutex);
    return mItems.contains(item);
}

std::uint32_t SimulatedStatusBarService::styleOverrides() const
{
    std::lock_guard lock(mMutex);
    std::uint32_t bits = 0;
    for (const auto& [bit, count] : mOverrideBitCounts) bits |= std::uint32_t{1} << bit;
    return bits;
}

std::vector<std::string> SimulatedStatusBarService::calls() const
{
    std::lock_guard lock(mMutex);
    return mCalls;
}
