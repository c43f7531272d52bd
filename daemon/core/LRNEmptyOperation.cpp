#include "daemon/core/LRNEmptyOperation.h"

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNEmptyOperation, OVKEmptyRequest> registration;

}  // namespace

std::shared_ptr<LRNEmptyOperation> LRNEmptyOperation::make(std::shared_ptr<Object> request,
                                                           std::shared_ptr<const LRNTaskOperationContext> context,
                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNEmptyOperation>(new LRNEmptyOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNEmptyOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKEmptyRequest>(request, RequestFamily::Product, error);
}

void LRNEmptyOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    Log::operation().info("%@: Empty Operation", this);
    endOperationWithResultObject(Value());
}
