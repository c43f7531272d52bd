#include "daemon/configuration/LRNActiveStudentCoursesSubscriptionOperation.h"

#include <string>
#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNActiveStudentCoursesSubscriptionOperation, OVKActiveStudentCoursesSubscriptionRequest> registration;

}  // namespace

std::shared_ptr<LRNActiveStudentCoursesSubscriptionOperation> LRNActiveStudentCoursesSubscriptionOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNActiveStudentCoursesSubscriptionOperation>(
        new LRNActiveStudentCoursesSubscriptionOperation(std::move(request), std::move(context), std::move(delegate)));
}

LRNActiveStudentCoursesSubscriptionOperation::~LRNActiveStudentCoursesSubscriptionOperation()
{
    unsubscribe();
}

bool LRNActiveStudentCoursesSubscriptionOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return RLYTaskOperation::validateRequest(request, error);
}

void LRNActiveStudentCoursesSubscriptionOperation::subscribe()
{
    mObserver = NotificationCenter::defaultCenter()->addObserver(
        std::string(OVKActiveStudentCoursesDidChangeNotificationName), nullptr,
        [weak = weakAs<LRNActiveStudentCoursesSubscriptionOperation>()](const Notification& notification) {
            if (auto self = weak.lock()) self->activeCoursesDidChange(notification);
        });
}

void LRNActiveStudentCoursesSubscriptionOperation::activeCoursesDidChange(const Notification& notification)
{
    if (isExecuting()) postNotificationWithName(notification.name(), notification.userInfo());
}

void LRNActiveStudentCoursesSubscriptionOperation::unsubscribe()
{
    if (!mObserver) return;
    NotificationCenter::defaultCenter()->removeObserver(mObserver);
    mObserver = {};
}
