#include "daemon/configuration/LRNFetchConfigurationTypeOperation.h"

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchConfigurationTypeOperation, OVKFetchConfigurationTypeRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchConfigurationTypeOperation> LRNFetchConfigurationTypeOperation::make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchConfigurationTypeOperation>(new LRNFetchConfigurationTypeOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchConfigurationTypeOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchConfigurationTypeRequest>(request, RequestFamily::Product, error);
}

void LRNFetchConfigurationTypeOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchConfigurationTypeResultObject>();
    result->configurationType = LRNConfigurationManager::sharedManager()->configurationType();
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
