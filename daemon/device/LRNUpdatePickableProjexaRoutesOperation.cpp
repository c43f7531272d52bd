#include "daemon/device/LRNUpdatePickableProjexaRoutesOperation.h"

#include <utility>

#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFMediaRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNUpdatePickableProjexaRoutesOperation, GVFUpdatePickableProjexaRoutesRequest> registration;

}  // namespace

std::shared_ptr<LRNUpdatePickableProjexaRoutesOperation> LRNUpdatePickableProjexaRoutesOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNUpdatePickableProjexaRoutesOperation>(
        new LRNUpdatePickableProjexaRoutesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNUpdatePickableProjexaRoutesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFUpdatePickableProjexaRoutesRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNUpdatePickableProjexaRoutesOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    Log::operation().info("%@: Browsing for Projexa routes", this);
    LRNDevice::currentDevice()->browseForPickableProjexaRoutes();
    endOperationWithResultObject(Value());
}
