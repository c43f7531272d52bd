#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "daemon/core/LRNSubscriptionOperation.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"

// Serves OVKBrowseForCourseInvitationsRequest: while it runs, the daemon browses for invitations
// (one count of the daemon's invitation browsing), and the invitations found and lost and the
// teachers' answers are posted to the client as this request's notifications, with their names
// and user info. It runs until cancelled, then gives the count back and ends with the task
// layer's 404. The count is given back only when it was taken: a cancel before the body takes
// none and ends the operation at once. Local clients only.
class LRNBrowseForCourseInvitationsOperation final : public LRNSubscriptionOperation {
public:
    static constexpr std::string_view kClassName = "LRNBrowseForCourseInvitationsOperation";

    static std::shared_ptr<LRNBrowseForCourseInvitationsOperation> make(std::shared_ptr<Object> request,
                                                                        std::shared_ptr<const LRNTaskOperationContext> context,
                                                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void subscribe() override;
    // Stops the browsing this operation started.
    void unsubscribe() override;
    void operationDidFinish() override;

private:
    using LRNSubscriptionOperation::LRNSubscriptionOperation;
    void forwardNotification(const Notification& notification);

    // Main thread only.
    bool mStartedBrowsing = false;
    std::vector<NotificationCenter::ObserverToken> mObservers;
};
