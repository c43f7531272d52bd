#include "daemon/configuration/LRNBrowseForCourseInvitationsOperation.h"

#include <utility>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

const LRNRequestDispatchRegistration<LRNBrowseForCourseInvitationsOperation, OVKBrowseForCourseInvitationsRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNBrowseForCourseInvitationsOperation> LRNBrowseForCourseInvitationsOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNBrowseForCourseInvitationsOperation>(
        new LRNBrowseForCourseInvitationsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNBrowseForCourseInvitationsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKBrowseForCourseInvitationsRequest>(request, RequestFamily::Product, error);
}

void LRNBrowseForCourseInvitationsOperation::subscribe()
{
    auto center = NotificationCenter::defaultCenter();
    for (std::string_view name : {OVKCourseInvitationsUpdatedNotificationName, OVKCourseInvitationDidSucceedNotificationName,
                                  OVKCourseInvitationDidFailNotificationName}) {
        mObservers.push_back(center->addObserver(std::string(name), nullptr,
                                                 [weak = weakAs<LRNBrowseForCourseInvitationsOperation>()](const Notification& notification) {
                                                     if (auto self = weak.lock()) self->forwardNotification(notification);
                                                 }));
    }
    operationLog().info("%@: Start browsing for course invitations", this);
    mStartedBrowsing = true;
    LRNDaemon::sharedDaemon()->startBrowsingForCourseInvitations();
}

void LRNBrowseForCourseInvitationsOperation::forwardNotification(const Notification& notification)
{
    if (!isExecuting()) return;
    postNotificationWithName(notification.name(), notification.userInfo());
}

void LRNBrowseForCourseInvitationsOperation::unsubscribe()
{
    if (std::exchange(mStartedBrowsing, false)) LRNDaemon::sharedDaemon()->stopBrowsingForCourseInvitations();
}

void LRNBrowseForCourseInvitationsOperation::operationDidFinish()
{
    LRNTaskOperation::operationDidFinish();
    // Every end of this operation comes on the main thread; whatever ended it, the count it took goes back.
    unsubscribe();
    auto center = NotificationCenter::defaultCenter();
    for (const auto& token : mObservers) center->removeObserver(token);
    mObservers.clear();
}
