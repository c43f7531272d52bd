#include "platform/services/simulated/SimulatedDeviceInformationService.h"

#include <utility>

#include "platform/foundation/NotificationCenter.h"

SimulatedDeviceInformationService::SimulatedDeviceInformationService(State state, std::shared_ptr<SimulatedNotifyService> notify)
    : mNotify(std::move(notify)), mState(std::move(state))
{
}

std::string SimulatedDeviceInformationService::serialNumber() const
{
    std::lock_guard lock(mMutex);
    return mState.serialNumber;
}

std::string SimulatedDeviceInformationService::model() const
{
    std::lock_guard lock(mMutex);
    return mState.model;
}

std::string SimulatedDeviceInformationService::systemName() const
{
    std::lock_guard lock(mMutex);
    return mState.systemName;
}

std::string SimulatedDeviceInformationService::systemVersion() const
{
    std::lock_guard lock(mMutex);
    return mState.systemVersion;
}

std::string SimulatedDeviceInformationService::buildVersion() const
{
    std::lock_guard lock(mMutex);
    return mState.buildVersion;
}

std::string SimulatedDeviceInformationService::deviceName() const
{
    std::lock_guard lock(mMutex);
    return mState.deviceName;
}

std::uint64_t SimulatedDeviceInformationService::freeDataCapacity() const
{
    std::lock_guard lock(mMutex);
    return mState.freeDataCapacity;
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
    bool monitoring = false;
    {
        std::lock_guard lock(mMutex);
        mState.batteryLevel = level;
        monitoring = mBatteryMonitoringEnabled;
    }
    tellBattery(kBatteryLevelDidChangeNotification, monitoring);
}

void SimulatedDeviceInformationService::setBatteryState(int state)
{
    bool monitoring = false;
    {
        std::lock_guard lock(mMutex);
        mState.batteryState = state;
        monitoring = mBatteryMonitoringEnabled;
    }
    tellBattery(kBatteryStateDidChangeNotification, monitoring);
}

void SimulatedDeviceInformationService::tellBattery(std::string_view name, bool monitoring)
{
    if (!monitoring) return;
    mCallbacks.execute([name = std::string(name)] { NotificationCenter::defaultCenter()->post(name); });
}
