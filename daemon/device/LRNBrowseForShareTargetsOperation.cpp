#include "daemon/device/LRNBrowseForShareTargetsOperation.h"

#include <utility>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/OVKShareTargetStudentAdditions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKShareRequests.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

const LRNRequestDispatchRegistration<LRNBrowseForShareTargetsOperation, OVKBrowseForShareTargetsRequest> registration;

const Log& generalLog()
{
    static const Log& log = Log::general();
    return log;
}

}  // namespace

std::shared_ptr<LRNBrowseForShareTargetsOperation> LRNBrowseForShareTargetsOperation::make(std::shared_ptr<Object> request,
                                                                                           std::shared_ptr<const LRNTaskOperationContext> context,
                                                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNBrowseForShareTargetsOperation>(
        new LRNBrowseForShareTargetsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNBrowseForShareTargetsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return RLYTaskOperation::validateRequest(request, error);
}

void LRNBrowseForShareTargetsOperation::subscribe()
{
    mActiveCoursesObserver = NotificationCenter::defaultCenter()->addObserver(
        std::string(OVKActiveStudentCoursesDidChangeNotificationName), nullptr,
        [weak = weakAs<LRNBrowseForShareTargetsOperation>()](const Notification&) {
            if (auto self = weak.lock()) self->postTargetsDidChangeNotification();
        });
    postTargetsDidChangeNotification();
}

void LRNBrowseForShareTargetsOperation::postTargetsDidChangeNotification()
{
    LRNDaemon::sharedDaemon()->fetchActiveInstructorsWithCompletion(
        [weak = weakAs<LRNBrowseForShareTargetsOperation>()](std::vector<std::shared_ptr<const OVKInstructor>> instructors) {
            auto self = weak.lock();
            if (!self || !self->isExecuting()) return;
            Value::Array targets;
            for (const auto& instructor : instructors) targets.emplace_back(lrn_shareTargetWithInstructor(*instructor)->dictionaryRepresentation());
            generalLog().info("Share targets did change %@", Value(targets));
            self->postNotificationWithName(std::string(OVKShareTargetsDidChangeNotificationName),
                                           {{std::string(OVKShareTargetsUserInfoKey), Value(std::move(targets))}});
        });
}

void LRNBrowseForShareTargetsOperation::unsubscribe()
{
    if (mActiveCoursesObserver) NotificationCenter::defaultCenter()->removeObserver(*std::exchange(mActiveCoursesObserver, std::nullopt));
}
