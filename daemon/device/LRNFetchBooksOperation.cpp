#include "daemon/device/LRNFetchBooksOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/Shelfworks.h"
#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/product/OVKFetchBooksOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchBooksOperation, OVKFetchBooksRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchBooksOperation> LRNFetchBooksOperation::make(std::shared_ptr<Object> request,
                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchBooksOperation>(new LRNFetchBooksOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchBooksOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchBooksRequest>(request, RequestFamily::Product, error);
}

void LRNFetchBooksOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const bool includeImages = std::static_pointer_cast<const OVKFetchBooksRequest>(request)->includeImages;
    mFetchBooksOperation = OVKFetchBooksOperation::make(shelfworksItemLister, includeImages);
    mFetchBooksOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& operation, const Value&) {
            static_cast<LRNFetchBooksOperation&>(target).fetchBooksOperationDidFinish(static_cast<OVKFetchBooksOperation&>(operation));
        },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mFetchBooksOperation);
}

void LRNFetchBooksOperation::fetchBooksOperationDidFinish(OVKFetchBooksOperation& operation)
{
    if (ErrorPtr error = operation.error()) {
        endOperationWithError(std::move(error));
        return;
    }
    auto result = std::make_shared<OVKFetchBooksResultObject>();
    result->books = operation.books();
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
