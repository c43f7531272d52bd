#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFDevicePropertyNotificationSubscriptionRequest: stays open, doing nothing itself, until
// it is cancelled, and then ends with the task layer's 404. While it is open the daemon counts its
// request's keys as subscribed for its session (LRNDaemon::registerSubscriptionOperation), and
// takes them out again when it ends, however it ends.
class LRNDevicePropertyNotificationSubscriptionOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNDevicePropertyNotificationSubscriptionOperation";

    static std::shared_ptr<LRNDevicePropertyNotificationSubscriptionOperation> make(
        std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation only.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    // Nothing, so that the operation stays open; one cancelled before its body ends at once.
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    // After a cancel: the end with the task layer's 404.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
