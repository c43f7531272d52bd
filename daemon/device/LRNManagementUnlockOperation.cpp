#include "daemon/device/LRNManagementUnlockOperation.h"

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNManagementUnlockOperation, GVFManagementUnlockRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNManagementUnlockOperation> LRNManagementUnlockOperation::make(std::shared_ptr<Object> request,
                                                                                 std::shared_ptr<const LRNTaskOperationContext> context,
                                                                                 std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNManagementUnlockOperation>(
        new LRNManagementUnlockOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNManagementUnlockOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFManagementUnlockRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNManagementUnlockOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    operationLog().info("%@: Unlocking by becoming exclusive", this);
    becomeExclusive();
}

void LRNManagementUnlockOperation::operationDidBecomeExclusive()
{
    operationLog().info("%@: Did become exclusive", this);
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    endOperationWithResultObject(Value());
}
