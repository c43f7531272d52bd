#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

// What the device says about itself: its identity and system, its name, its free space and its
// battery. Every call is safe from any thread.
class DeviceInformationService : public Object {
public:
    // The battery's state, as the service numbers it.
    enum BatteryState : int {
        kBatteryStateUnknown = 0,
        kBatteryStateUnplugged = 1,
        kBatteryStateCharging = 2,
        kBatteryStateFull = 3,
    };
    // What batteryLevel() answers while battery monitoring is off.
    static constexpr float kBatteryLevelUnknown = -1.0F;

    // In-process, on NotificationCenter::defaultCenter() with no object, only while battery
    // monitoring is on.
    static constexpr std::string_view kBatteryLevelDidChangeNotification = "DeviceBatteryLevelDidChangeNotification";
    static constexpr std::string_view kBatteryStateDidChangeNotification = "DeviceBatteryStateDidChangeNotification";
    // In-process, on NotificationCenter::defaultCenter() with no object, when the user's locale changes.
    static constexpr std::string_view kCurrentLocaleDidChangeNotification = "CurrentLocaleDidChangeNotification";
    // Posted on the system-wide notification centre when the device is renamed.
    static constexpr std::string_view kDeviceNameDidChangeNotifyName = "DeviceNameDidChangeNotification";

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<DeviceInformationService> sharedService();

    // Empty when the device does not know it.
    virtual std::string serialNumber() const = 0;
    virtual std::string model() const = 0;
    virtual std::string systemName() const = 0;
    virtual std::string systemVersion() const = 0;
    virtual std::string buildVersion() const = 0;
    virtual std::string deviceName() const = 0;
    // The user's locale, as "language_REGION" ("en_US").
    virtual std::string localeIdentifier() const = 0;
    // The free capacity of the data volume, in bytes, as of now.
    virtual std::uint64_t freeDataCapacity() const = 0;

    // Process-wide.
    virtual void setBatteryMonitoringEnabled(bool enabled) = 0;
    virtual bool isBatteryMonitoringEnabled() const = 0;
    // 0 to 1; kBatteryLevelUnknown while monitoring is off.
    virtual float batteryLevel() const = 0;
    // kBatteryStateUnknown while monitoring is off.
    virtual int batteryState() const = 0;

    std::string_view className() const override { return "DeviceInformationService"; }
};
