#include "daemon/configuration/LRNFetchAdHocConfigurationOperation.h"

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchAdHocConfigurationOperation, OVKFetchAdHocConfigurationRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchAdHocConfigurationOperation> LRNFetchAdHocConfigurationOperation::make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchAdHocConfigurationOperation>(new LRNFetchAdHocConfigurationOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchAdHocConfigurationOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchAdHocConfigurationRequest>(request, RequestFamily::Product, error);
}

void LRNFetchAdHocConfigurationOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    LRNDaemon::sharedDaemon()->fetchAdHocConfiguration(
        [self = sharedAs<LRNFetchAdHocConfigurationOperation>()](std::optional<Value::Dictionary> configuration, ErrorPtr error) {
            if (error) {
                self->endOperationWithError(std::move(error));
                return;
            }
            auto result = std::make_shared<OVKFetchAdHocConfigurationResultObject>();
            result->configuration = std::move(configuration);
            self->endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
        });
}
