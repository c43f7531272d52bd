#include "daemon/device/LRNFetchChaptersOperation.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/Shelfworks.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/product/OVKFetchChaptersOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchChaptersOperation, OVKFetchChaptersRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchChaptersOperation> LRNFetchChaptersOperation::make(std::shared_ptr<Object> request,
                                                                           std::shared_ptr<const LRNTaskOperationContext> context,
                                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchChaptersOperation>(
        new LRNFetchChaptersOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchChaptersOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<OVKFetchChaptersRequest>(request, RequestFamily::Product, error)) return false;
    const auto& chapters = static_cast<const OVKFetchChaptersRequest&>(*request);
    if (chapters.path.empty()) return invalidRequestField(RequestFamily::Product, "path", error);
    if (chapters.identifierType.empty()) return invalidRequestField(RequestFamily::Product, "identifierType", error);
    if (chapters.identifier.empty()) return invalidRequestField(RequestFamily::Product, "identifier", error);
    return true;
}

void LRNFetchChaptersOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    // Listing may load the book library: off the main thread, like the fetch itself.
    auto listed = std::make_shared<std::atomic<bool>>(false);
    auto check = BlockOperation::make([listed, path = std::static_pointer_cast<const OVKFetchChaptersRequest>(request)->path] {
        const auto items = shelfworksItemLister();
        listed->store(std::any_of(items.begin(), items.end(), [&path](const auto& item) { return item->path == path; }));
    });
    check->addTarget(
        sharedAs<Object>(),
        [listed](Object& target, Operation&, const Value&) { static_cast<LRNFetchChaptersOperation&>(target).bookPathCheckDidFinish(listed->load()); },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(check);
}

void LRNFetchChaptersOperation::bookPathCheckDidFinish(bool listed)
{
    if (!isExecuting()) return;
    if (!listed) {
        ErrorPtr error;
        invalidRequestField(RequestFamily::Product, "path", &error);
        endOperationWithError(std::move(error));
        return;
    }
    const auto& request = static_cast<const OVKFetchChaptersRequest&>(*this->request());
    mFetchChaptersOperation = OVKFetchChaptersOperation::make(request.path, request.identifierType, request.identifier);
    mFetchChaptersOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& operation, const Value&) {
            static_cast<LRNFetchChaptersOperation&>(target).fetchChaptersOperationDidFinish(static_cast<OVKFetchChaptersOperation&>(operation));
        },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mFetchChaptersOperation);
}

void LRNFetchChaptersOperation::fetchChaptersOperationDidFinish(OVKFetchChaptersOperation& operation)
{
    if (ErrorPtr error = operation.error()) {
        endOperationWithError(std::move(error));
        return;
    }
    auto result = std::make_shared<OVKFetchChaptersResultObject>();
    result->chapters = operation.chapters();
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
