#include "platform/services/simulated/SimulatedProfileConnection.h"

#include "platform/foundation/NotificationCenter.h"

namespace {

Value optionalValue(const std::optional<std::string_view>& text)
{
    return text ? Value(*text) : Value::null();
}

template <class T>
Value optionalValue(const std::optional<T>& value)
{
    return value ? Value(*value) : Value::null();
}

std::optional<std::string> ownedCopy(const std::optional<std::string_view>& text)
{
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The list of apps a restriction locks the device to; nullptr when it has none.
const Value::Array* lockedToApps(const Value::Dictionary& restriction)
{
    auto intersection = restriction.find(PWIntersectionKey);
    if (intersection == restriction.end()) return nullptr;
    const Value* bundleIDs = intersection->second.find(PWFeatureAppLockBundleIDs);
    const Value* values = bundleIDs ? bundleIDs->find(PWIntersectionValuesKey) : nullptr;
    return values ? values->array() : nullptr;
}

// A restriction that locks the device to a non-empty list of apps.
bool locksToApps(const Value::Dictionary& restriction)
{
    const Value::Array* apps = lockedToApps(restriction);
    return apps && !apps->empty();
}

void post(std::string_view name)
{
    NotificationCenter::defaultCenter()->post(std::string(name));
}

} // namespace

SimulatedProfileConnection::SimulatedProfileConnection() : SimulatedProfileConnection(State{}) {}

SimulatedProfileConnection::SimulatedProfileConnection(State state) : mState(std::move(state)) {}

void SimulatedProfileConnection::record(std::string function, Value::Dictionary arguments) const
{
    mCalls.push_back(Call{std::move(function), std::move(arguments), std::this_thread::get_id()});
}

SimulatedProfileConnection::SettingValue SimulatedProfileConnection::lookUp(std::string_view setting,
                                                                            std::optional<std::string_view> configurationUUID) const
{
    if (configurationUUID) {
        auto perClass = mState.settings.find(SettingKey(setting, std::string(*configurationUUID)));
        if (perClass != mState.settings.end()) return perClass->second;
    }
    auto deviceWide = mState.settings.find(SettingKey(setting, std::nullopt));
    return deviceWide == mState.settings.end() ? SettingValue{} : deviceWide->second;
}

int SimulatedProfileConnection::effectiveBoolValueForSetting(std::string_view setting, bool* outAsk) const
{
    std::lock_guard lock(mMutex);
    record("effectiveBoolValueForSetting", {{"Setting", setting}});
    SettingValue found = lookUp(setting, std::nullopt);
    if (outAsk) *outAsk = found.ask;
    return found.value;
}

int SimulatedProfileConnection::effectiveBoolValueForSetting(std::string_view setting,
                                                             std::optional<std::string_view> configurationUUID,
                                                             bool* outAsk) const
{
    std::lock_guard lock(mMutex);
    record("effectiveBoolValueForSetting", {{"Setting", setting}, {"ConfigurationUUID", optionalValue(configurationUUID)}});
    SettingValue found = lookUp(setting, configurationUUID);
    if (outAsk) *outAsk = found.ask;
    return found.value;
}

int SimulatedProfileConnection::effectiveBoolValueForSetting(std::string_view setting) const
{
    std::lock_guard lock(mMutex);
    record("effectiveBoolValueForSetting", {{"Setting", setting}});
    return lookUp(setting, std::nullopt).value;
}

void SimulatedProfileConnection::write(SettingWrite write)
{
    Value::Dictionary arguments{{"Setting", write.setting},
                                {"Value", write.value.value != 0},
                                {"Ask", write.value.ask},
                                {"PasscodeGiven", write.passcodeGiven}};
    if (write.toSystem.has_value()) {
        arguments.emplace("ConfigurationUUID", optionalValue(write.configurationUUID));
        arguments.emplace("ToSystem", *write.toSystem);
        arguments.emplace("User", write.user.value_or(false));
    }
    record("setBoolValue", std::move(arguments));
    mState.settings[SettingKey(write.setting, write.configurationUUID)] = write.value;
    mSettingWrites.push_back(std::move(write));
}

void SimulatedProfileConnection::setBoolValue(bool value, bool ask, std::string_view setting,
                                              std::optional<std::string_view> passcode)
{
    std::lock_guard lock(mMutex);
    write(SettingWrite{std::string(setting), std::nullopt, SettingValue{value ? 1 : 0, ask}, std::nullopt, std::nullopt,
                       passcode.has_value()});
}

void SimulatedProfileConnection::setBoolValue(bool value, bool ask, std::string_view setting,
                                              std::optional<std::string_view> configurationUUID, bool toSystem, bool user,
                                              std::optional<std::string_view> passcode)
{
    std::lock_guard lock(mMutex);
    write(SettingWrite{std::string(setting), ownedCopy(configurationUUID), SettingValue{value ? 1 : 0, ask}, toSystem, user,
                       passcode.has_value()});
}

int SimulatedProfileConnection::boolRestrictionForFeature(std::string_view feature) const
{
    std::lock_guard lock(mMutex);
    record("boolRestrictionForFeature", {{"Feature", feature}});
    auto found = mState.restrictions.find(feature);
    return found == mState.restrictions.end() ? 0 : found->second;
}

void SimulatedProfileConnection::setOrvellaStudentRoleEnabled(bool enabled)
{
    std::lock_guard lock(mMutex);
    record("setOrvellaStudentRoleEnabled", {{"Enabled", enabled}});
    mStudentRoleEnabled = enabled;
}

void SimulatedProfileConnection::setOrvellaInstructorRoleEnabled(bool enabled)
{
    std::lock_guard lock(mMutex);
    record("setOrvellaInstructorRoleEnabled", {{"Enabled", enabled}});
    mInstructorRoleEnabled = enabled;
}

std::optional<Value::Dictionary> SimulatedProfileConnection::clientRestrictionsForClientUUID(std::string_view clientUUID) const
{
    std::lock_guard lock(mMutex);
    record("clientRestrictionsForClientUUID", {{"ClientUUID", clientUUID}});
    auto found = mClientRestrictions.find(clientUUID);
    return found == mClientRestrictions.end() ? std::nullopt : found->second.restriction;
}

int SimulatedProfileConnection::currentAppAllowListState() const
{
    if (mAppAllowListStateOverride) return *mAppAllowListStateOverride;
    for (const auto& [clientUUID, client] : mClientRestrictions)
        if (client.inEffect && client.restriction && locksToApps(*client.restriction)) return 1;
    return 0;
}

bool SimulatedProfileConnection::applyRestrictionDictionary(
    const std::optional<Value::Dictionary>& restriction, const std::optional<Value::Array>& appsAndOptions,
    std::string_view clientType, std::string_view clientUUID, std::optional<std::string_view> localizedClientDescription,
    std::optional<std::string_view> localizedWarningMessage, bool* outRestrictionChanged, bool* outEffectiveSettingsChanged,
    ErrorPtr* outError)
{
    bool restrictionChanged = false;
    bool effectiveChanged = false;
    bool allowListChanged = false;
    ErrorPtr refusal;
    {
        std::lock_guard lock(mMutex);
        record("applyRestrictionDictionary", {{"Restriction", optionalValue(restriction)},
                                              {"AppsAndOptions", optionalValue(appsAndOptions)},
                                              {"ClientType", clientType},
                                              {"ClientUUID", clientUUID},
                                              {"LocalizedClientDescription", optionalValue(localizedClientDescription)},
                                              {"LocalizedWarningMessage", optionalValue(localizedWarningMessage)}});
        refusal = mApplyError;
        if (!refusal) {
            const int stateBefore = currentAppAllowListState();
            auto existing = mClientRestrictions.find(clientUUID);
            const bool wasInEffect = existing != mClientRestrictions.end() && existing->second.inEffect;
            if (!restriction && !appsAndOptions) {
                restrictionChanged = existing != mClientRestrictions.end();
                effectiveChanged = wasInEffect;
                if (restrictionChanged) mClientRestrictions.erase(existing);
            } else {
                ClientRestriction next{std::string(clientType), restriction, appsAndOptions, !mAppliesTakeNoEffect};
                restrictionChanged = existing == mClientRestrictions.end() || existing->second.restriction != restriction ||
                                     existing->second.appsAndOptions != appsAndOptions;
                effectiveChanged = next.inEffect && (restrictionChanged || !wasInEffect);
                mClientRestrictions.insert_or_assign(std::string(clientUUID), std::move(next));
            }
            allowListChanged = currentAppAllowListState() != stateBefore;
        }
    }
    if (outRestrictionChanged) *outRestrictionChanged = restrictionChanged;
    if (outEffectiveSettingsChanged) *outEffectiveSettingsChanged = effectiveChanged;
    if (refusal) {
        setError(outError, refusal);
        return false;
    }
    if (effectiveChanged) post(kRestrictionsChangedNotification);
    if (allowListChanged) post(kAppAllowListChangedNotification);
    return true;
}

int SimulatedProfileConnection::appAllowListState() const
{
    std::lock_guard lock(mMutex);
    record("appAllowListState", {});
    return currentAppAllowListState();
}

bool SimulatedProfileConnection::isSupervised() const
{
    std::lock_guard lock(mMutex);
    record("isSupervised", {});
    return mState.supervised;
}

bool SimulatedProfileConnection::isSharedDevice() const
{
    std::lock_guard lock(mMutex);
    record("isSharedDevice", {});
    return mState.sharedDevice;
}

bool SimulatedProfileConnection::isPasscodeSet() const
{
    std::lock_guard lock(mMutex);
    record("isPasscodeSet", {});
    return mState.passcodeSet;
}

void SimulatedProfileConnection::setSetting(std::string setting, std::optional<std::string> configurationUUID, SettingValue value)
{
    std::lock_guard lock(mMutex);
    mState.settings[SettingKey(std::move(setting), std::move(configurationUUID))] = value;
}

void SimulatedProfileConnection::setRestriction(std::string feature, int restriction)
{
    bool changed = false;
    {
        std::lock_guard lock(mMutex);
        auto found = mState.restrictions.find(feature);
        const int before = found == mState.restrictions.end() ? 0 : found->second;
        changed = before != restriction;
        if (restriction == 0) {
            if (found != mState.restrictions.end()) mState.restrictions.erase(found);
        } else {
            mState.restrictions.insert_or_assign(std::move(feature), restriction);
        }
    }
    if (changed) post(kRestrictionsChangedNotification);
}

void SimulatedProfileConnection::setSupervised(bool supervised)
{
    bool changed = false;
    {
        std::lock_guard lock(mMutex);
        changed = mState.supervised != supervised;
        mState.supervised = supervised;
    }
    if (changed) post(kCloudConfigurationChangedNotification);
}

void SimulatedProfileConnection::setSharedDevice(bool sharedDevice)
{
    std::lock_guard lock(mMutex);
    mState.sharedDevice = sharedDevice;
}

void SimulatedProfileConnection::setPasscodeSet(bool passcodeSet)
{
    std::lock_guard lock(mMutex);
    mState.passcodeSet = passcodeSet;
}

void SimulatedProfileConnection::setAppAllowListState(std::optional<int> state)
{
    bool changed = false;
    {
        std::lock_guard lock(mMutex);
        const int before = currentAppAllowListState();
        mAppAllowListStateOverride = state;
        changed = currentAppAllowListState() != before;
    }
    if (changed) post(kAppAllowListChangedNotification);
}

void SimulatedProfileConnection::setApplyError(ErrorPtr error)
{
    std::lock_guard lock(mMutex);
    mApplyError = std::move(error);
}

void SimulatedProfileConnection::setAppliesTakeNoEffect(bool noEffect)
{
    std::lock_guard lock(mMutex);
    mAppliesTakeNoEffect = noEffect;
}

void SimulatedProfileConnection::postNotification(std::string_view name)
{
    post(name);
}

std::optional<SimulatedProfileConnection::SettingValue>
SimulatedProfileConnection::storedSetting(std::string_view setting, std::optional<std::string_view> configurationUUID) const
{
    std::lock_guard lock(mMutex);
    auto found = mState.settings.find(SettingKey(setting, ownedCopy(configurationUUID)));
    return found == mState.settings.end() ? std::nullopt : std::optional<SettingValue>(found->second);
}

std::vector<SimulatedProfileConnection::SettingWrite> SimulatedProfileConnection::settingWrites() const
{
    std::lock_guard lock(mMutex);
    return mSettingWrites;
}

std::optional<bool> SimulatedProfileConnection::studentRoleEnabled() const
{
    std::lock_guard lock(mMutex);
    return mStudentRoleEnabled;
}

std::optional<bool> SimulatedProfileConnection::instructorRoleEnabled() const
{
    std::lock_guard lock(mMutex);
    return mInstructorRoleEnabled;
}

std::vector<SimulatedProfileConnection::Call> SimulatedProfileConnection::calls() const
{
    std::lock_guard lock(mMutex);
    return mCalls;
}

std::optional<std::set<std::string, std::less<>>> SimulatedProfileConnection::applicationsAllowedByClientRestrictions() const
{
    std::lock_guard lock(mMutex);
    std::optional<std::set<std::string, std::less<>>> allowed;
    for (const auto& [clientUUID, client] : mClientRestrictions) {
        const Value::Array* apps = client.inEffect && client.restriction ? lockedToApps(*client.restriction) : nullptr;
        if (!apps) continue;
        std::set<std::string, std::less<>> these;
        for (const Value& app : *apps)
            if (app.isString() && (!allowed || allowed->contains(*app.string()))) these.insert(*app.string());
        allowed = std::move(these);
    }
    return allowed;
}
