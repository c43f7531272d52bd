#include "daemon/device/LRNStopAppLockOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFAppRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNStopAppLockOperation, GVFStopAppLockRequest> registration;

}  // namespace

std::shared_ptr<LRNStopAppLockOperation> LRNStopAppLockOperation::make(std::shared_ptr<Object> request,
                                                                       std::shared_ptr<const LRNTaskOperationContext> context,
                                                                       std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNStopAppLockOperation>(new LRNStopAppLockOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNStopAppLockOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFStopAppLockRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNStopAppLockOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    Log::operation().info("%@: Stopping app lock by becoming exclusive", this);
    becomeExclusive();
}

void LRNStopAppLockOperation::operationDidBecomeExclusive()
{
    // The base has logged "Did become exclusive" for this operation already.
    if (isCanceled())
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    else
        endOperationWithResultObject(Value());
}
