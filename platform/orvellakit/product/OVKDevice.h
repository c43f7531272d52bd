#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/foundation/Value.h"

// A tablet as the product sees it: a set of named properties, each observable by key, so that a
// teacher can read one by name or subscribe to its changes. The daemon's own device model derives
// from it and fills the properties in from the device's services; setting a property tells every
// observer, whatever the value, unless the model compares first.
//
// The published properties are exactly allPropertyKeys(). The table also holds what the model
// keeps for itself: the passcode of a teacher's lock, which no other class's teacher may read, and
// the object that the open-application properties are read through. So a teacher's read by name
// goes through valueForPropertyKey(), never straight to the table.
class OVKDevice : public Object, public ObservableObject {
public:
    static constexpr std::string_view kClassName = "OVKDevice";

    // Fixed at creation.
    static constexpr std::string_view kIdentifierKey = "identifier";
    static constexpr std::string_view kPlatformKey = "platform";
    static constexpr std::string_view kSerialNumberKey = "serialNumber";
    static constexpr std::string_view kModelKey = "model";
    static constexpr std::string_view kSystemVersionKey = "systemVersion";
    static constexpr std::string_view kSystemNameKey = "systemName";
    static constexpr std::string_view kBuildVersionKey = "buildVersion";
    static constexpr std::string_view kEphemeralMultiUserKey = "ephemeralMultiUser";
    // 0 a user is logged in; 3 the shared device shows its login screen.
    static constexpr std::string_view kLoginStateKey = "loginState";
    // Fixed but for the organization's changes of supervision.
    static constexpr std::string_view kSupervisedKey = "supervised";
    // Kept current while the device model observes the device.
    static constexpr std::string_view kNameKey = "name";
    static constexpr std::string_view kBatteryLevelKey = "batteryLevel";
    // 1 unplugged, 2 charging, 3 full, 0 anything else.
    static constexpr std::string_view kChargingStateKey = "chargingState";
    static constexpr std::string_view kInstalledApplicationsKey = "installedApplications";
    static constexpr std::string_view kActiveProjexaRouteKey = "activeProjexaRoute";
    // 1 unlocked, 2 the screen is locked, 3 the screen is locked by a teacher.
    static constexpr std::string_view kLockStateKey = "lockState";
    // 1 the screen is lit, 0 it is dark.
    static constexpr std::string_view kScreenStateKey = "screenState";
    static constexpr std::string_view kVolumeKey = "volume";
    static constexpr std::string_view kDeviceOrientationKey = "deviceOrientation";
    static constexpr std::string_view kInterfaceOrientationKey = "interfaceOrientation";
    static constexpr std::string_view kOrientationLockedKey = "orientationLocked";
    static constexpr std::string_view kPasscodeEnabledKey = "passcodeEnabled";
    static constexpr std::string_view kAppLockedKey = "appLocked";
    // Only while routes are browsed.
    static constexpr std::string_view kAvailableProjexaRoutesKey = "availableProjexaRoutes";
    // Read through another object (see OpenApplicationSource).
    static constexpr std::string_view kPrimaryOpenApplicationKey = "primaryOpenApplication";
    static constexpr std::string_view kSecondaryOpenApplicationKey = "secondaryOpenApplication";
    // Computed on each read: never told to observers.
    static constexpr std::string_view kAvailableBytesKey = "availableBytes";

    // Not published: the passcode of the teacher's lock while it is up.
    static constexpr std::string_view kManagementLockPasscodeKey = "managementLockPasscode";

    // Every published property key, sorted.
    static std::span<const std::string_view> allPropertyKeys();
    static bool isPropertyKey(std::string_view key);

    // A published property as a teacher reads it; empty when no published property has that name.
    std::optional<Value> valueForPropertyKey(std::string_view key) const;

    std::string identifier() const;
    std::int64_t loginState() const;
    bool isSupervised() const;
    bool isEphemeralMultiUser() const;
    std::int64_t lockState() const;
    std::optional<std::string> managementLockPasscode() const;
    bool isPasscodeEnabled() const;
    bool isAppLocked() const;
    std::optional<std::string> primaryOpenApplication() const;
    std::optional<std::string> secondaryOpenApplication() const;
    // The free space as of now; none unless a subclass knows it.
    virtual std::uint64_t availableBytes() const { return 0; }

    const ObservableProperties& observableProperties() const override { return mProperties; }

    std::string_view className() const override { return kClassName; }
    // "<OVKDevice: 0x… { identifier = … }>"
    std::string description() const override;

protected:
    // The open-application properties are the properties `primaryKey` and `secondaryKey` of the
    // ObservableObject held under `objectKey` (a property of its own, not published), so that
    // observers of the device hear that object's changes, and its replacement, as the device's.
    struct OpenApplicationSource {
        std::string objectKey;
        std::string primaryKey;
        std::string secondaryKey;
    };

    // Every property starts empty (null, 0, false or 0.0 by its kind) but the identifier.
    OVKDevice(std::string identifier, OpenApplicationSource openApplicationSource);

    ObservableProperties& properties() { return mProperties; }
    void setLoginState(std::int64_t loginState);

private:
    std::optional<std::string> optionalString(std::string_view key) const;

    ObservableProperties mProperties;
};
