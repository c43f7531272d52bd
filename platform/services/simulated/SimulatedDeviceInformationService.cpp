#include "platform/services/simulated/SimulatedDeviceInformationService.h"

#include <utility>

#include "platform/foundation/NotificationCenter.h"

SimulatedDeviceInformationService::SimulatedDeviceInformationService(State state, std::shared_ptr<SimulatedNotifyService> notify)
    : mNotify(std::move(notify)), mState(std::move(state))
{
}

std::string SimulatedDeviceInformationService::serialNumber() const
{
    return read(&State::serialNumber);
}

std::string SimulatedDeviceInformationService::model() const
{
    return read(&State::model);
}

std::string SimulatedDeviceInformationService::systemName() const
{
    return read(&State::systemName);
}

std::string SimulatedDeviceInformationService::systemVersion() const
{
    return read(&State::systemVersion);
}

std::string SimulatedDeviceInformationService::buildVersion() const
{
    return read(&State::buildVersion);
}

std::string SimulatedDeviceInformationService::deviceName() const
{
    return read(&State::deviceName);
}

std::string SimulatedDeviceInformationService::localeIdentifier() const
{
    return read(&State::localeIdentifier);
}

std::uint64_t SimulatedDeviceInformationService::freeDataCapacity() const
{
    return read(&State::freeDataCapacity);
}

void SimulatedDeviceInformationService::setBatteryMonitoringEnabled(bool enabled)
{
    std::lock_guard lock(mMutex);
    mBatteryMonitoringEnabled = enabled;
}

bool SimulatedDeviceInformationService::isBatteryMonitoringEnabled() const
{
    std::lock_guard lock(mMutex);
    return mBatteryMonitoringEnabled;
}

float SimulatedDeviceInformationService::batteryLevel() const
{
    std::lock_guard lock(mMutex);
    return mBatteryMonitoringEnabled ? mState.batteryLevel : kBatteryLevelUnknown;
}

int SimulatedDeviceInformationService::batteryState() const
{
    std::lock_guard lock(mMutex);
    return mBatteryMonitoringEnabled ? mState.batteryState : kBatteryStateUnknown;
}

void SimulatedDeviceInformationService::setDeviceName(std::string name)
{
    {
        std::lock_guard lock(mMutex);
        mState.deviceName = std::move(name);
    }
    mNotify->simulatePost(kDeviceNameDidChangeNotifyName);
}

void SimulatedDeviceInformationService::setFreeDataCapacity(std::uint64_t bytes)
{
    std::lock_guard lock(mMutex);
    mState.freeDataCapacity = bytes;
}

void SimulatedDeviceInformationService::setBatteryLevel(float level)
{
    changeBattery(&State::batteryLevel, level, kBatteryLevelDidChangeNotification);
}

void SimulatedDeviceInformationService::setBatteryState(int state)
{
    changeBattery(&State::batteryState, state, kBatteryStateDidChangeNotification);
}

void SimulatedDeviceInformationService::setLocaleIdentifier(std::string identifier)
{
    {
        std::lock_guard lock(mMutex);
        if (mState.localeIdentifier == identifier) return;
        mState.localeIdentifier = std::move(identifier);
    }
    mCallbacks.execute([] { NotificationCenter::defaultCenter()->post(std::string(kCurrentLocaleDidChangeNotification)); });
}

template <class T>
void SimulatedDeviceInformationService::changeBattery(T State::*field, T value, std::string_view notification)
{
    bool monitoring = false;
    {
        std::lock_guard lock(mMutex);
        mState.*field = value;
        monitoring = mBatteryMonitoringEnabled;
    }
    if (monitoring)
        mCallbacks.execute([name = std::string(notification)] { NotificationCenter::defaultCenter()->post(name); });
}
