#include "daemon/configuration/LRNFetchControlGroupIdentifiersOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/management/GVFControlGroupRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchControlGroupIdentifiersOperation, GVFFetchControlGroupIdentifiersRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchControlGroupIdentifiersOperation> LRNFetchControlGroupIdentifiersOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchControlGroupIdentifiersOperation>(
        new LRNFetchControlGroupIdentifiersOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchControlGroupIdentifiersOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFFetchControlGroupIdentifiersRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNFetchControlGroupIdentifiersOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> identifiers;
    for (const auto& identifier : LRNConfigurationManager::sharedManager()->enrolledControlGroupIdentifiers())
        identifiers.push_back(identifier);
    endOperationWithResultObject(
        Value(std::shared_ptr<const Object>(std::make_shared<GVFFetchControlGroupIdentifiersResultObject>(std::move(identifiers)))));
}
