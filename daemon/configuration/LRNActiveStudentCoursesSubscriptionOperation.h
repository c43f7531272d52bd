#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"

// Serves OVKActiveStudentCoursesSubscriptionRequest: stays open until it is cancelled, then ends
// with the task layer's 404; meanwhile it sends its client every later change of the active
// classes, as the daemon posts it (OVKActiveStudentCoursesDidChangeNotificationName, same user
// info). Nothing is sent at start.
class LRNActiveStudentCoursesSubscriptionOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNActiveStudentCoursesSubscriptionOperation";

    static std::shared_ptr<LRNActiveStudentCoursesSubscriptionOperation> make(std::shared_ptr<Object> request,
                                                                              std::shared_ptr<const LRNTaskOperationContext> context,
                                                                              std::weak_ptr<LRNTaskOperationDelegate> delegate);
    ~LRNActiveStudentCoursesSubscriptionOperation() override;
    // The base validation only.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    // Starts forwarding; one cancelled before its body ends at once.
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    // After a cancel: the end with the task layer's 404.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    void activeCoursesDidChange(const Notification& notification);
    void stopObserving();

    NotificationCenter::ObserverToken mObserver;  // main thread only
};
