#include "daemon/core/LRNFetchDevicePropertiesOperation.h"

#include <array>
#include <algorithm>
#include <string>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFDevicePropertyRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchDevicePropertiesOperation, GVFFetchDevicePropertiesRequest> registration;

constexpr std::array<std::string_view, 11> kUserPropertyKeys{
    OVKDeviceUserIdentifierKey,          OVKDeviceUserDisplayNameKey,
    OVKDeviceUserGivenNameKey,           OVKDeviceUserFamilyNameKey,
    OVKDeviceUserImageURLKey,            OVKDeviceStagedAdHocIdentityFingerprintKey,
    OVKDeviceTrustedAnchorCertificateFingerprintsKey, OVKDeviceUserPhoneticGivenNameKey,
    OVKDeviceUserPhoneticFamilyNameKey,  OVKDeviceStudentImageIdentifierKey,
    OVKDeviceInstructorImageIdentifierKey,
};

std::optional<Value> optionalValue(const std::optional<std::string>& text)
{
    return text ? std::optional<Value>(Value(*text)) : std::nullopt;
}

ErrorPtr unknownPropertyError()
{
    return RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode, {{std::string(kRLYInvalidParameterErrorKey), Value("propertyName")}});
}

}  // namespace

std::shared_ptr<LRNFetchDevicePropertiesOperation> LRNFetchDevicePropertiesOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchDevicePropertiesOperation>(
        new LRNFetchDevicePropertiesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchDevicePropertiesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFFetchDevicePropertiesRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    if (!std::static_pointer_cast<const GVFFetchDevicePropertiesRequest>(request)->propertyKeys)
        return invalidRequestField(RequestFamily::DeviceManagement, "propertyKeys", error);
    return true;
}

bool LRNFetchDevicePropertiesOperation::isUserPropertyKey(std::string_view key)
{
    return std::ranges::find(kUserPropertyKeys, key) != kUserPropertyKeys.end();
}

std::optional<Value> LRNFetchDevicePropertiesOperation::valueForUserPropertyKey(std::string_view key) const
{
    const auto& record = context() ? context()->enrollmentRecord() : nullptr;
    const std::shared_ptr<OVKUser> user = record ? record->groupUser() : nullptr;
    const std::shared_ptr<LRNConfigurationManager> manager = LRNConfigurationManager::sharedManager();
    const LRNConfigurationManager::GroupIdentifierPtr course = record ? record->groupIdentifier() : nullptr;

    if (key == OVKDeviceUserIdentifierKey) {
        if (user && user->userIdentifier) return Value(*user->userIdentifier);
        return optionalValue(manager->adHocUserIdentifierForCourseWithIdentifier(course));
    }
    if (key == OVKDeviceStagedAdHocIdentityFingerprintKey)
        return optionalValue(OVKCredentialStoreUtility::getIdentityFingerprint(manager->stagedAdHocIdentity()));
    if (key == OVKDeviceTrustedAnchorCertificateFingerprintsKey) {
        Value::Array fingerprints;
        for (const auto& certificate : manager->trustedAnchorCertificatesForGroupIdentifier(course))
            if (std::optional<std::string> fingerprint = OVKCredentialStoreUtility::getCertificateFingerprint(certificate))
                fingerprints.emplace_back(std::move(*fingerprint));
        return Value(std::move(fingerprints));
    }
    if (key == OVKDeviceInstructorImageIdentifierKey) {
        const std::shared_ptr<const OVKUser>& instructor = context() ? context()->instructor() : nullptr;
        return instructor ? optionalValue(instructor->imageIdentifier) : std::nullopt;
    }
    if (!user) return std::nullopt;
    if (key == OVKDeviceUserDisplayNameKey) return optionalValue(user->displayName);
    if (key == OVKDeviceUserGivenNameKey) return optionalValue(user->givenName);
    if (key == OVKDeviceUserFamilyNameKey) return optionalValue(user->familyName);
    if (key == OVKDeviceUserImageURLKey) return optionalValue(user->imageURL);
    if (key == OVKDeviceUserPhoneticGivenNameKey) return optionalValue(user->phoneticGivenName);
    if (key == OVKDeviceUserPhoneticFamilyNameKey) return optionalValue(user->phoneticFamilyName);
    if (key == OVKDeviceStudentImageIdentifierKey) return optionalValue(user->imageIdentifier);
    return std::nullopt;
}

void LRNFetchDevicePropertiesOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& keys = *std::static_pointer_cast<const GVFFetchDevicePropertiesRequest>(request)->propertyKeys;
    auto result = std::make_shared<GVFDevicePropertiesResultObject>();
    for (const std::string& key : keys) result->errorsByPropertyKey.insert_or_assign(key, unknownPropertyError());

    const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
    for (const std::string& key : keys) {
        std::optional<Value> value;
        if (isUserPropertyKey(key)) {
            value = valueForUserPropertyKey(key).value_or(Value::null());
        } else if (!(value = device->valueForPropertyKey(key))) {
            Log::operation().info("%@: %{public}@: %{public}@: %{public}@", this, this, key, "no published device property has this name");
            continue;
        }
        result->errorsByPropertyKey.erase(key);
        result->valuesByPropertyKey.insert_or_assign(key, std::move(*value));
    }
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
