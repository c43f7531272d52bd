#include "daemon/configuration/OVKUserStudentAdditions.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/device/LRNServerResourceCache.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/product/OVKUserRequests.h"

namespace {

// The request's form of a value: the value, or the null value that clears it.
template <class T>
Value requestValue(const std::optional<T>& value)
{
    return value ? Value(*value) : Value::null();
}

}  // namespace

void lrn_fetchImageData(const OVKUser& user, const OVKUserImageDataCompletion& completion)
{
    if (!completion) return;
    if (user.imageURL) {
        if (std::optional<URL> url = URL::fromString(*user.imageURL)) {
            LRNServerResourceCache::sharedCache()->fetchResourceFromURL(url, completion);
            return;
        }
    }
    if (user.imageIdentifier) {
        ErrorPtr error;
        std::optional<Value::Data> data = LRNConfigurationManager::sharedManager()->userImageDataWithIdentifier(*user.imageIdentifier, &error);
        completion(std::move(data), data ? nullptr : std::move(error));
        return;
    }
    completion(std::nullopt, nullptr);
}

std::optional<Value::Data> lrn_effectiveUserImageData(const OVKUser& user)
{
    if (user.userImageData) return user.userImageData;
    if (!user.imageIdentifier) return std::nullopt;
    return LRNConfigurationManager::sharedManager()->userImageDataWithIdentifier(*user.imageIdentifier, nullptr);
}

std::shared_ptr<OVKSetUserPropertiesRequest> lrn_requestToUpdateWithUser(const OVKUser& user, const OVKUser& other,
                                                                         std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier,
                                                                         bool* usersEqual)
{
    auto request = std::make_shared<OVKSetUserPropertiesRequest>();
    request->courseIdentifier = std::move(courseIdentifier);
    request->userIdentifier = user.userIdentifier;

    bool differs = false;
    const auto compare = [&](const auto& mine, const auto& theirs, std::optional<Value>& field) {
        if (mine == theirs) return;  // both none, or equal
        field = requestValue(theirs);
        differs = true;
    };
    compare(user.displayName, other.displayName, request->displayName);
    compare(user.givenName, other.givenName, request->givenName);
    compare(user.familyName, other.familyName, request->familyName);
    compare(user.phoneticGivenName, other.phoneticGivenName, request->phoneticGivenName);
    compare(user.phoneticFamilyName, other.phoneticFamilyName, request->phoneticFamilyName);
    compare(user.userSource, other.userSource, request->userSource);

    const std::optional<Value::Data> picture = lrn_effectiveUserImageData(user);
    const std::optional<Value::Data> otherPicture = lrn_effectiveUserImageData(other);
    if ((picture || otherPicture) && picture != otherPicture) {
        request->imageData = requestValue(otherPicture);
        differs = true;
    }

    if (usersEqual) *usersEqual = !differs;
    return request;
}
