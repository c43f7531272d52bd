#include "daemon/configuration/LRNFetchUserImageOperation.h"

#include <optional>
#include <string>
#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/OVKUserStudentAdditions.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKUserRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchUserImageOperation, OVKFetchUserImageRequest> registration{
    GVFControlGroupIdentifier::kClassName};

}  // namespace

std::shared_ptr<LRNFetchUserImageOperation> LRNFetchUserImageOperation::make(std::shared_ptr<Object> request,
                                                                             std::shared_ptr<const LRNTaskOperationContext> context,
                                                                             std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchUserImageOperation>(
        new LRNFetchUserImageOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchUserImageOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr RequestFamily family = RequestFamily::Product;
    if (!validateRequestClass<OVKFetchUserImageRequest>(request, family, error)) return false;
    const auto& fetch = static_cast<const OVKFetchUserImageRequest&>(*request);
    if (!fetch.courseIdentifier) return invalidRequestField(family, "courseIdentifier", error);
    if (!fetch.userIdentifier) return invalidRequestField(family, "userIdentifier", error);
    return true;
}

void LRNFetchUserImageOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& fetch = static_cast<const OVKFetchUserImageRequest&>(*request);
    auto record = LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(fetch.courseIdentifier);
    if (!record) {
        endOperationWithError(
            noSuchItemError(fetch.courseIdentifier ? fetch.courseIdentifier->stringValue() : "request.courseIdentifier.stringValue"));
        return;
    }
    std::shared_ptr<OVKUser> user = memberOfRecord(*record, fetch.userIdentifier);
    if (!user) {
        endOperationWithError(noSuchItemError(fetch.userIdentifier ? *fetch.userIdentifier : "request.userIdentifier"));
        return;
    }
    lrn_fetchImageData(*user, [self = sharedAs<LRNFetchUserImageOperation>()](std::optional<Value::Data> data, ErrorPtr error) {
        if (self->isCancelled()) {
            self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
            return;
        }
        if (error) {
            self->endOperationWithError(std::move(error));
            return;
        }
        auto result = std::make_shared<OVKFetchUserImageResultObject>();
        result->userImageData = std::move(data);
        self->endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
    });
}

void LRNFetchUserImageOperation::cancelIfNeeded()
{
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
