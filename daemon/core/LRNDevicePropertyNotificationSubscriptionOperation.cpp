#include "daemon/core/LRNDevicePropertyNotificationSubscriptionOperation.h"

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/management/GVFDevicePropertyRequests.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"

namespace {

const LRNRequestDispatchRegistration<LRNDevicePropertyNotificationSubscriptionOperation, GVFDevicePropertyNotificationSubscriptionRequest>
    registration;

}  // namespace

std::shared_ptr<LRNDevicePropertyNotificationSubscriptionOperation> LRNDevicePropertyNotificationSubscriptionOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNDevicePropertyNotificationSubscriptionOperation>(
        new LRNDevicePropertyNotificationSubscriptionOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNDevicePropertyNotificationSubscriptionOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return RLYTaskOperation::validateRequest(request, error);
}
