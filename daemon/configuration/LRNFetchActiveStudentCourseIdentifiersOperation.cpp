#include "daemon/configuration/LRNFetchActiveStudentCourseIdentifiersOperation.h"

#include <utility>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchActiveStudentCourseIdentifiersOperation, OVKFetchActiveStudentCourseIdentifiersRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchActiveStudentCourseIdentifiersOperation> LRNFetchActiveStudentCourseIdentifiersOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchActiveStudentCourseIdentifiersOperation>(
        new LRNFetchActiveStudentCourseIdentifiersOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchActiveStudentCourseIdentifiersOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchActiveStudentCourseIdentifiersRequest>(request, RequestFamily::Product, error);
}

void LRNFetchActiveStudentCourseIdentifiersOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    const std::shared_ptr<LRNDaemon> daemon = LRNDaemon::sharedDaemon();
    auto result = std::make_shared<OVKFetchActiveStudentCourseIdentifiersResultObject>();
    result->activeCourseIdentifiers = daemon->activeCourseIdentifiers();
    for (const auto& instructor : daemon->activeInstructorUsers())
        if (instructor && instructor->userIdentifier) result->activeInstructorIdentifiers.push_back(*instructor->userIdentifier);
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
