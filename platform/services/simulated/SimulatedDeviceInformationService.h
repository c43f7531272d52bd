#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/services/DeviceInformationService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"
#include "platform/services/simulated/SimulatedNotifyService.h"

// The simulated tablet's device information. Tests rename the device (which posts the name's
// notify name), change its free space, its battery and the user's locale; battery notifications
// go through the callback executor, and only while monitoring is on, as on the device; a locale
// change is told through the callback executor too, only when the locale is another.
class SimulatedDeviceInformationService final : public DeviceInformationService {
public:
    struct State {
        std::string serialNumber;
        std::string model;
        std::string systemName;
        std::string systemVersion;
        std::string buildVersion;
        std::string deviceName;
        std::string localeIdentifier = "en_US";
        std::uint64_t freeDataCapacity = 0;
        float batteryLevel = 1.0F;
        int batteryState = kBatteryStateFull;
    };

    SimulatedDeviceInformationService(State state, std::shared_ptr<SimulatedNotifyService> notify);

    // The service.
    std::string serialNumber() const override;
    std::string model() const override;
    std::string systemName() const override;
    std::string systemVersion() const override;
    std::string buildVersion() const override;
    std::string deviceName() const override;
    std::string localeIdentifier() const override;
    std::uint64_t freeDataCapacity() const override;
    void setBatteryMonitoringEnabled(bool enabled) override;
    bool isBatteryMonitoringEnabled() const override;
    float batteryLevel() const override;
    int batteryState() const override;

    // Driving the device: each change is told, also when equal to the last.
    void setDeviceName(std::string name);
    void setFreeDataCapacity(std::uint64_t bytes);
    void setBatteryLevel(float level);
    void setBatteryState(int state);
    void setLocaleIdentifier(std::string identifier);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }

    std::string_view className() const override { return "SimulatedDeviceInformationService"; }

private:
    template <class T>
    T read(T State::*field) const
    {
        std::lock_guard lock(mMutex);
        return mState.*field;
    }
    // Sets the field, then posts the notification through the callback executor when monitoring is on.
    template <class T>
    void changeBattery(T State::*field, T value, std::string_view notification);

    const std::shared_ptr<SimulatedNotifyService> mNotify;
    mutable std::mutex mMutex;
    SimulatedCallbackExecutor mCallbacks;
    State mState;
    bool mBatteryMonitoringEnabled = false;
};
