#include "daemon/device/LRNFetchResourceOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNServerResourceCache.h"
#include "platform/orvellakit/product/OVKResourceRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchResourceOperation, OVKFetchResourceRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchResourceOperation> LRNFetchResourceOperation::make(std::shared_ptr<Object> request,
                                                                           std::shared_ptr<const LRNTaskOperationContext> context,
                                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchResourceOperation>(
        new LRNFetchResourceOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchResourceOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchResourceRequest>(request, RequestFamily::Product, error);
}

void LRNFetchResourceOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    auto fetch = std::static_pointer_cast<const OVKFetchResourceRequest>(request);
    LRNServerResourceCache::sharedCache()->fetchResourceFromURL(
        fetch->resourceURL, [weak = weakAs<LRNFetchResourceOperation>()](std::optional<Value::Data> data, ErrorPtr error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->endOperationWithError(error);
                return;
            }
            auto result = std::make_shared<OVKFetchResourceResultObject>();
            result->resourceData = data ? std::move(*data) : Value::Data{};
            self->endOperationWithResultObject(Value(std::shared_ptr<const Object>(result)));
        });
}

void LRNFetchResourceOperation::cancelIfNeeded()
{
    // The client does not wait for a download that may take minutes; what it brings is dropped.
    endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}
