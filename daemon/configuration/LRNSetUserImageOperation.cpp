#include "daemon/configuration/LRNSetUserImageOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKUserRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetUserImageOperation, OVKSetUserImageRequest> registration{GVFControlGroupIdentifier::kClassName};

}  // namespace

std::shared_ptr<LRNSetUserImageOperation> LRNSetUserImageOperation::make(std::shared_ptr<Object> request,
                                                                         std::shared_ptr<const LRNTaskOperationContext> context,
                                                                         std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetUserImageOperation>(new LRNSetUserImageOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetUserImageOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr RequestFamily family = RequestFamily::Product;
    if (!validateRequestClass<OVKSetUserImageRequest>(request, family, error)) return false;
    const auto& set = static_cast<const OVKSetUserImageRequest&>(*request);
    if (!set.courseIdentifier) return invalidRequestField(family, "courseIdentifier", error);
    if (!set.userIdentifier) return invalidRequestField(family, "userIdentifier", error);
    return true;
}

void LRNSetUserImageOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& set = static_cast<const OVKSetUserImageRequest&>(*request);
    std::shared_ptr<LRNControlGroupEnrollmentRecord> record;
    std::shared_ptr<OVKUser> user;
    if (!findChangeableMemberOrEnd(set.courseIdentifier, set.userIdentifier, record, user)) return;

    ErrorPtr error;
    Value::Dictionary changes;
    if (!replaceMemberImage(*user, set.userImageData ? &*set.userImageData : nullptr, changes, &error) ||
        !saveRecordAndPostChanges(*record, user, std::move(changes), user->imageIdentifier, &error)) {
        endOperationWithError(std::move(error));
        return;
    }
    auto result = std::make_shared<OVKSetUserImageResultObject>();
    result->imageIdentifier = user->imageIdentifier;
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
