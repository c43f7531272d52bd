#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNSubscriptionOperation.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"

// Serves OVKActiveStudentCoursesSubscriptionRequest: stays open until it is cancelled, then ends
// with the task layer's 404; meanwhile it sends its client every later change of the active
// classes, as the daemon posts it (OVKActiveStudentCoursesDidChangeNotificationName, same user
// info). Nothing is sent at start.
class LRNActiveStudentCoursesSubscriptionOperation final : public LRNSubscriptionOperation {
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
    // Starts forwarding.
    void subscribe() override;
    void unsubscribe() override;

private:
    using LRNSubscriptionOperation::LRNSubscriptionOperation;
    void activeCoursesDidChange(const Notification& notification);

    NotificationCenter::ObserverToken mObserver;  // main thread only
};
