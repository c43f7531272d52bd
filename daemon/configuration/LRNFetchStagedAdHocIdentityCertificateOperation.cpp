#include "daemon/configuration/LRNFetchStagedAdHocIdentityCertificateOperation.h"

#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchStagedAdHocIdentityCertificateOperation, OVKFetchStagedAdHocIdentityCertificateRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchStagedAdHocIdentityCertificateOperation> LRNFetchStagedAdHocIdentityCertificateOperation::make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchStagedAdHocIdentityCertificateOperation>(new LRNFetchStagedAdHocIdentityCertificateOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchStagedAdHocIdentityCertificateOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchStagedAdHocIdentityCertificateRequest>(request, RequestFamily::Product, error);
}

void LRNFetchStagedAdHocIdentityCertificateOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchStagedAdHocIdentityCertificateResultObject>();
    result->stagedAdHocIdentityCertificate =
        OVKCredentialStoreUtility::getIdentityPublicCertificateData(LRNConfigurationManager::sharedManager()->stagedAdHocIdentity());
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
