#include "daemon/configuration/LRNFetchCourseInvitationsOperation.h"

#include <utility>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchCourseInvitationsOperation, OVKFetchCourseInvitationsRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchCourseInvitationsOperation> LRNFetchCourseInvitationsOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchCourseInvitationsOperation>(
        new LRNFetchCourseInvitationsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchCourseInvitationsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchCourseInvitationsRequest>(request, RequestFamily::Product, error);
}

void LRNFetchCourseInvitationsOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchCourseInvitationsResultObject>();
    result->courseInvitations = LRNDaemon::sharedDaemon()->courseInvitations();
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
