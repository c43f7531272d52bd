#include "daemon/configuration/LRNFetchActiveInstructorsOperation.h"

#include <utility>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKActiveInstructorsRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchActiveInstructorsOperation, OVKFetchActiveInstructorsRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchActiveInstructorsOperation> LRNFetchActiveInstructorsOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchActiveInstructorsOperation>(
        new LRNFetchActiveInstructorsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchActiveInstructorsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchActiveInstructorsRequest>(request, RequestFamily::Product, error);
}

void LRNFetchActiveInstructorsOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    LRNDaemon::sharedDaemon()->fetchActiveInstructorsWithCompletion(
        [self = sharedAs<LRNFetchActiveInstructorsOperation>()](std::vector<std::shared_ptr<const OVKInstructor>> instructors) {
            auto result = std::make_shared<OVKFetchActiveInstructorsResultObject>();
            result->instructors = std::move(instructors);
            self->endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
        });
}

void LRNFetchActiveInstructorsOperation::cancelIfNeeded()
{
    // The instructors are still made; their array goes nowhere.
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
