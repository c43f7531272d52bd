#include "daemon/configuration/LRNSetUserPropertiesOperation.h"

#include <optional>
#include <string>
#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUserRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetUserPropertiesOperation, OVKSetUserPropertiesRequest> registration{
    GVFControlGroupIdentifier::kClassName};

// A name field of the request with the user's field it sets and the device-property key it is
// reported under, in the order they are applied.
struct NameField {
    std::optional<Value> OVKSetUserPropertiesRequest::*requestField;
    std::optional<std::string> OVKUser::*userField;
    std::string_view propertyKey;
    std::string_view keyPath;
};
constexpr NameField kNameFields[] = {
    {&OVKSetUserPropertiesRequest::displayName, &OVKUser::displayName, OVKDeviceUserDisplayNameKey, "request.displayName"},
    {&OVKSetUserPropertiesRequest::givenName, &OVKUser::givenName, OVKDeviceUserGivenNameKey, "request.givenName"},
    {&OVKSetUserPropertiesRequest::familyName, &OVKUser::familyName, OVKDeviceUserFamilyNameKey, "request.familyName"},
    {&OVKSetUserPropertiesRequest::phoneticGivenName, &OVKUser::phoneticGivenName, OVKDeviceUserPhoneticGivenNameKey,
     "request.phoneticGivenName"},
    {&OVKSetUserPropertiesRequest::phoneticFamilyName, &OVKUser::phoneticFamilyName, OVKDeviceUserPhoneticFamilyNameKey,
     "request.phoneticFamilyName"},
};

bool invalidField(std::string_view keyPath, ErrorPtr* error)
{
    if (error)
        *error = OVKErrorWithCodeAndUserInfo(2, {{std::string(kOVKInvalidParameterErrorKey), Value(std::string(keyPath))}});
    return false;
}

}  // namespace

std::shared_ptr<LRNSetUserPropertiesOperation> LRNSetUserPropertiesOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetUserPropertiesOperation>(
        new LRNSetUserPropertiesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetUserPropertiesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr RequestFamily family = RequestFamily::Product;
    if (!validateRequestClass<OVKSetUserPropertiesRequest>(request, family, error)) return false;
    const auto& set = static_cast<const OVKSetUserPropertiesRequest&>(*request);
    if (!set.userIdentifier) return invalidRequestField(family, "userIdentifier", error);
    if (!set.courseIdentifier) return invalidRequestField(family, "courseIdentifier", error);
    // What would otherwise be stored as a name or a picture of another kind.
    for (const NameField& name : kNameFields) {
        const std::optional<Value>& value = set.*name.requestField;
        if (value && !value->isNull() && !value->isString()) return invalidField(name.keyPath, error);
    }
    if (set.imageData && !set.imageData->isNull() && !set.imageData->data()) return invalidField("request.imageData", error);
    return true;
}

void LRNSetUserPropertiesOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& set = static_cast<const OVKSetUserPropertiesRequest&>(*request);
    std::shared_ptr<LRNControlGroupEnrollmentRecord> record;
    std::shared_ptr<OVKUser> user;
    if (!findChangeableMemberOrEnd(set.courseIdentifier, set.userIdentifier, record, user)) return;

    ErrorPtr error;
    Value::Dictionary changes;
    std::optional<std::string> storedImageIdentifier;
    if (set.imageData) {
        if (!replaceMemberImage(*user, set.imageData->data(), changes, &error)) {
            endOperationWithError(std::move(error));
            return;
        }
        storedImageIdentifier = user->imageIdentifier;
    }
    for (const NameField& name : kNameFields) {
        const std::optional<Value>& value = set.*name.requestField;
        if (!value) continue;
        const std::string* text = value->string();
        (*user).*name.userField = text ? std::optional<std::string>(*text) : std::nullopt;
        changes[std::string(name.propertyKey)] = *value;
    }
    bool given = set.imageData || !changes.empty();
    if (set.userSource) {
        user->userSource = set.userSource->isNull() ? std::nullopt : set.userSource;
        given = true;
    }

    if (given) {
        if (!saveRecordAndPostChanges(*record, user, std::move(changes), storedImageIdentifier, &error)) {
            endOperationWithError(std::move(error));
            return;
        }
    }
    endOperationWithResultObject(Value());
}
