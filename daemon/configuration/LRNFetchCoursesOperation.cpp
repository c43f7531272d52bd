#include "daemon/configuration/LRNFetchCoursesOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchCoursesOperation, OVKFetchCoursesRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchCoursesOperation> LRNFetchCoursesOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchCoursesOperation>(
        new LRNFetchCoursesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchCoursesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchCoursesRequest>(request, RequestFamily::Product, error);
}

void LRNFetchCoursesOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchCoursesResultObject>();
    for (const auto& record : LRNConfigurationManager::sharedManager()->visibleGroupEnrollmentRecords()) {
        auto course = std::make_shared<OVKCourse>(record->groupIdentifier(), record->isManaged());
        course->courseName = record->groupName();
        course->courseDescription = record->groupDescription();
        course->courseUser = record->groupUser();
        course->instructorsByIdentifier = record->instructorsByIdentifier();
        result->courses.push_back(std::move(course));
    }
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
