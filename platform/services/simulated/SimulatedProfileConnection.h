#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/services/PWProfileConnection.h"

// The simulated tablet's profile service: settings, restrictions and client restrictions in
// memory. Tests set its state and read back everything the system did to it.
//
// Settings live per (setting, class configuration UUID or device-wide); a setting nobody stored
// reads 0 without ask. Installed-profile restrictions are an int per feature. The app allow-list
// state is 1 while an accepted client restriction locks the device to apps (a non-empty
// PWIntersectionKey / PWFeatureAppLockBundleIDs / PWIntersectionValuesKey), else 0, unless a test
// sets it. Notifications are posted on the calling thread after the state changed, never while
// the state is locked.
class SimulatedProfileConnection final : public PWProfileConnection {
public:
    struct SettingValue {
        int value = 0;
        bool ask = false;
        friend bool operator==(const SettingValue&, const SettingValue&) = default;
    };
    // No configuration UUID: device-wide.
    using SettingKey = std::pair<std::string, std::optional<std::string>>;

    struct State {
        bool supervised = false;
        bool sharedDevice = false;
        bool passcodeSet = false;
        std::map<SettingKey, SettingValue> settings;
        std::map<std::string, int, std::less<>> restrictions;
    };

    // One write through the service, as the caller made it.
    struct SettingWrite {
        std::string setting;
        std::optional<std::string> configurationUUID;
        SettingValue value;
        // Empty for the device-wide form, which has no such flags.
        std::optional<bool> toSystem;
        std::optional<bool> user;
        bool passcodeGiven = false;
    };

    // One call of the service's interface: its name, its arguments (never a passcode) and its thread.
    struct Call {
        std::string function;
        Value::Dictionary arguments;
        std::thread::id thread;
    };

    SimulatedProfileConnection();
    explicit SimulatedProfileConnection(State state);

    // The service.
    int effectiveBoolValueForSetting(std::string_view setting, bool* outAsk) const override;
    int effectiveBoolValueForSetting(std::string_view setting, std::optional<std::string_view> configurationUUID,
                                     bool* outAsk) const override;
    int effectiveBoolValueForSetting(std::string_view setting) const override;
    void setBoolValue(bool value, bool ask, std::string_view setting, std::optional<std::string_view> passcode) override;
    void setBoolValue(bool value, bool ask, std::string_view setting, std::optional<std::string_view> configurationUUID,
                      bool toSystem, bool user, std::optional<std::string_view> passcode) override;
    int boolRestrictionForFeature(std::string_view feature) const override;
    void setOrvellaStudentRoleEnabled(bool enabled) override;
    void setOrvellaInstructorRoleEnabled(bool enabled) override;
    std::optional<Value::Dictionary> clientRestrictionsForClientUUID(std::string_view clientUUID) const override;
    using PWProfileConnection::applyRestrictionDictionary;
    bool applyRestrictionDictionary(const std::optional<Value::Dictionary>& restriction,
                                    const std::optional<Value::Array>& appsAndOptions, std::string_view clientType,
                                    std::string_view clientUUID, std::optional<std::string_view> localizedClientDescription,
                                    std::optional<std::string_view> localizedWarningMessage, bool* outRestrictionChanged,
                                    bool* outEffectiveSettingsChanged, ErrorPtr* outError) override;
    int appAllowListState() const override;
    bool isSupervised() const override;
    bool isSharedDevice() const override;
    bool isPasscodeSet() const override;

    // Driving the device, as a profile or the student would. None of these is logged as a call.
    void setSetting(std::string setting, std::optional<std::string> configurationUUID, SettingValue value);
    // 0 lifts the restriction. Posts kRestrictionsChangedNotification when the value changes.
    void setRestriction(std::string feature, int restriction);
    // Posts kCloudConfigurationChangedNotification when the flag changes.
    void setSupervised(bool supervised);
    void setSharedDevice(bool sharedDevice);
    void setPasscodeSet(bool passcodeSet);
    // A state in place of the derived one; empty goes back to deriving it. Posts
    // kAppAllowListChangedNotification when the answered state changes.
    void setAppAllowListState(std::optional<int> state);
    // While set, every apply (and lift) is refused with this error and changes nothing.
    void setApplyError(ErrorPtr error);
    // While set, applies are stored but take no effect: the effective settings stay as they were.
    void setAppliesTakeNoEffect(bool noEffect);
    // Posts `name` on the default center with no object, as the service would.
    void postNotification(std::string_view name);

    // Reading back.
    // The value stored for exactly this key (no fall-back to device-wide).
    std::optional<SettingValue> storedSetting(std::string_view setting, std::optional<std::string_view> configurationUUID) const;
    std::vector<SettingWrite> settingWrites() const;
    // Empty while never set.
    std::optional<bool> studentRoleEnabled() const;
    std::optional<bool> instructorRoleEnabled() const;
    std::vector<Call> calls() const;
    // The applications that the client restrictions in force still allow (the apps they lock the
    // device to, all such lists taken together); empty when none of them limits the applications.
    std::optional<std::set<std::string, std::less<>>> applicationsAllowedByClientRestrictions() const;

    std::string_view className() const override { return "SimulatedProfileConnection"; }

private:
    struct ClientRestriction {
        std::string clientType;
        std::optional<Value::Dictionary> restriction;
        std::optional<Value::Array> appsAndOptions;
        bool inEffect = true;
        friend bool operator==(const ClientRestriction&, const ClientRestriction&) = default;
    };

    // Callers hold mMutex.
    void record(std::string function, Value::Dictionary arguments) const;
    SettingValue lookUp(std::string_view setting, std::optional<std::string_view> configurationUUID) const;
    void write(SettingWrite write);
    int currentAppAllowListState() const;

    mutable std::mutex mMutex;
    State mState;
    std::map<std::string, ClientRestriction, std::less<>> mClientRestrictions;
    std::optional<int> mAppAllowListStateOverride;
    ErrorPtr mApplyError;
    bool mAppliesTakeNoEffect = false;
    std::optional<bool> mStudentRoleEnabled;
    std::optional<bool> mInstructorRoleEnabled;
    std::vector<SettingWrite> mSettingWrites;
    mutable std::vector<Call> mCalls;
};
