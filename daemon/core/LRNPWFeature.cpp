#include "daemon/core/LRNPWFeature.h"

#include <cstdio>
#include <functional>

#include "daemon/core/LRNFeatureProfileWardenStore.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"

namespace {

constexpr std::int64_t kFeatureRestrictedErrorCode = 108;
constexpr std::int64_t kFeatureNotAllowedErrorCode = 110;

} // namespace

LRNPWFeature::LRNPWFeature(std::string PWFeature, RecordPtr enrollmentRecord, DataStorePtr dataStore)
    : mPWFeature(std::move(PWFeature)),
      mEnrollmentRecord(std::move(enrollmentRecord)),
      mStore(dataStore ? std::move(dataStore) : std::make_shared<LRNFeatureProfileWardenStore>())
{
}

bool LRNPWFeature::isRestricted() const
{
    return mStore->boolRestrictionForFeature(mPWFeature) != 0;
}

bool LRNPWFeature::isModifiable() const
{
    return !isRestricted() && !isRecordManaged();
}

std::uint64_t LRNPWFeature::permissionWithError(ErrorPtr* error) const
{
    if (isRestricted()) {
        setError(error, OVKErrorWithCodeAndUserInfo(kFeatureRestrictedErrorCode));
        return 0;
    }
    const std::uint64_t permission = permissionForConfigurationUUID(recordConfigurationUUID());
    if (permission & OVKFeaturePermissionAllowed) return permission;
    // Asking first is no permission on its own.
    setError(error, OVKErrorWithCodeAndUserInfo(kFeatureNotAllowedErrorCode));
    return 0;
}

void LRNPWFeature::setPermission(std::uint64_t permission)
{
    setPermission(permission, isRecordManaged() ? recordConfigurationUUID() : std::nullopt);
}

std::uint64_t LRNPWFeature::permissionForConfigurationUUID(std::optional<std::string_view> configurationUUID) const
{
    bool ask = false;
    const int value = mStore->effectiveValueForSetting(mPWFeature, configurationUUID, &ask);
    return OVKFeaturePermissionFromRestrictedBool(value, ask);
}

void LRNPWFeature::setPermission(std::uint64_t permission, std::optional<std::string_view> configurationUUID)
{
    mStore->setBoolValue((permission & OVKFeaturePermissionAllowed) != 0, (permission & OVKFeaturePermissionAsk) != 0, mPWFeature,
                         configurationUUID);
}

std::optional<std::string> LRNPWFeature::recordConfigurationUUID() const
{
    if (!mEnrollmentRecord || !mEnrollmentRecord->groupIdentifier()) return std::nullopt;
    return mEnrollmentRecord->groupIdentifier()->stringValue();
}

std::string LRNPWFeature::description() const
{
    const std::uint64_t bits = permission();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { feature = " + mPWFeature + ", permission = " +
           std::to_string(bits) + " (allowed = " + ((bits & OVKFeaturePermissionAllowed) ? "YES" : "NO") +
           ", ask = " + ((bits & OVKFeaturePermissionAsk) ? "YES" : "NO") + ") }>";
}

bool LRNPWFeature::isEqual(const Object& other) const
{
    const auto* feature = dynamic_cast<const LRNPWFeature*>(&other);
    return feature && feature->mPWFeature == mPWFeature;
}

std::size_t LRNPWFeature::hash() const
{
    return std::hash<std::string>{}(mPWFeature);
}
