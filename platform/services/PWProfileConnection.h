#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/PWConstants.h"

// The device's profile and restrictions service: feature settings with their "ask" flags, the
// restrictions of installed profiles and of clients, the role flags and a little device state.
// Setting values are ints as the service answers them: non-zero means yes. Every call is safe from
// any thread and answers synchronously.
class PWProfileConnection : public Object {
public:
    // In-process notifications, posted on NotificationCenter::defaultCenter() with no object.
    static constexpr std::string_view kRestrictionsChangedNotification = "PWRestrictionsChangedNotification";
    static constexpr std::string_view kAppAllowListChangedNotification = "PWAppAllowListChangedNotification";
    static constexpr std::string_view kCloudConfigurationChangedNotification = "PWCloudConfigurationChangedNotification";
    // System-wide notify names.
    static constexpr std::string_view kPasscodeChangedNotifyName = "PWPasscodeChangedNotification";
    static constexpr std::string_view kProfileListChangedNotifyName = PWProfileListChangedNotification;

    // The process's connection: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<PWProfileConnection> sharedConnection();

    // The device-wide effective value; `outAsk` (when given) receives the ask flag.
    virtual int effectiveBoolValueForSetting(std::string_view setting, bool* outAsk) const = 0;
    // The value for one class configuration, else the device-wide one when the class has none of
    // its own. No configuration UUID reads device-wide.
    virtual int effectiveBoolValueForSetting(std::string_view setting, std::optional<std::string_view> configurationUUID,
                                             bool* outAsk) const = 0;
    // The device-wide value without its ask flag.
    virtual int effectiveBoolValueForSetting(std::string_view setting) const = 0;

    // Device-wide. A write the service refuses is not reported.
    virtual void setBoolValue(bool value, bool ask, std::string_view setting, std::optional<std::string_view> passcode) = 0;
    // For one class configuration, or device-wide without a UUID; the write touches nothing else.
    virtual void setBoolValue(bool value, bool ask, std::string_view setting, std::optional<std::string_view> configurationUUID,
                              bool toSystem, bool user, std::optional<std::string_view> passcode) = 0;

    // Non-zero when an installed profile restricts the setting, so that nobody may change it.
    virtual int boolRestrictionForFeature(std::string_view feature) const = 0;

    virtual void setOrvellaStudentRoleEnabled(bool enabled) = 0;
    virtual void setOrvellaInstructorRoleEnabled(bool enabled) = 0;

    // The restriction dictionary the client stored, if any.
    virtual std::optional<Value::Dictionary> clientRestrictionsForClientUUID(std::string_view clientUUID) const = 0;
    // Stores the client's restrictions in place of its earlier ones; no dictionary (and no apps)
    // lifts them. False, with the error, when the service refuses; otherwise the out flags say
    // whether the client's restrictions and the device's effective settings changed.
    virtual bool applyRestrictionDictionary(const std::optional<Value::Dictionary>& restriction,
                                            const std::optional<Value::Array>& appsAndOptions, std::string_view clientType,
                                            std::string_view clientUUID, std::optional<std::string_view> localizedClientDescription,
                                            std::optional<std::string_view> localizedWarningMessage, bool* outRestrictionChanged,
                                            bool* outEffectiveSettingsChanged, ErrorPtr* outError) = 0;
    // The same without apps and texts.
    bool applyRestrictionDictionary(const std::optional<Value::Dictionary>& restriction, std::string_view clientType,
                                    std::string_view clientUUID, bool* outRestrictionChanged, bool* outEffectiveSettingsChanged,
                                    ErrorPtr* outError)
    {
        return applyRestrictionDictionary(restriction, std::nullopt, clientType, clientUUID, std::nullopt, std::nullopt,
                                          outRestrictionChanged, outEffectiveSettingsChanged, outError);
    }

    // The service's own numbering; 1 and 4 mean that the device is locked to the allowed apps.
    virtual int appAllowListState() const = 0;
    virtual bool isSupervised() const = 0;
    // The device is shared by several users, each session wiped after use.
    virtual bool isSharedDevice() const = 0;
    virtual bool isPasscodeSet() const = 0;

    std::string_view className() const override { return "PWProfileConnection"; }
};
