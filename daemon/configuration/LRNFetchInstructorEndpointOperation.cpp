#include "daemon/configuration/LRNFetchInstructorEndpointOperation.h"

#include <utility>

#include "daemon/configuration/LRNInstructorExtensionProxy.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKInstructorEndpointRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchInstructorEndpointOperation, OVKFetchInstructorEndpointRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchInstructorEndpointOperation> LRNFetchInstructorEndpointOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchInstructorEndpointOperation>(
        new LRNFetchInstructorEndpointOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchInstructorEndpointOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchInstructorEndpointRequest>(request, RequestFamily::Product, error);
}

void LRNFetchInstructorEndpointOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    // The operation is held only weakly: a fetch that waits on the extension keeps nothing alive,
    // and its answer after a cancel finds the operation ended.
    LRNInstructorExtensionProxy::sharedExtensionProxy()->fetchListenerEndpointWithCompletionBlock(
        [weak = weakAs<LRNFetchInstructorEndpointOperation>()](std::shared_ptr<const LMQListenerEndpoint> endpoint, ErrorPtr error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->endOperationWithError(std::move(error));
                return;
            }
            auto result = std::make_shared<OVKFetchInstructorEndpointResultObject>();
            result->endpoint = std::move(endpoint);
            self->endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
        });
}

void LRNFetchInstructorEndpointOperation::cancelIfNeeded()
{
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
