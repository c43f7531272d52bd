#include "daemon/configuration/LRNFetchOrvellaConfigurationOperation.h"

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchOrvellaConfigurationOperation, OVKFetchOrvellaConfigurationRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchOrvellaConfigurationOperation> LRNFetchOrvellaConfigurationOperation::make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchOrvellaConfigurationOperation>(new LRNFetchOrvellaConfigurationOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchOrvellaConfigurationOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchOrvellaConfigurationRequest>(request, RequestFamily::Product, error);
}

void LRNFetchOrvellaConfigurationOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchOrvellaConfigurationResultObject>();
    result->configuration = LRNConfigurationManager::sharedManager()->effectiveProfileWarden();
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
