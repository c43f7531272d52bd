#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNSubscriptionOperation.h"

// Serves GVFDevicePropertyNotificationSubscriptionRequest: stays open, doing nothing itself, until
// it is cancelled, and then ends with the task layer's 404. While it is open the daemon counts its
// request's keys as subscribed for its session (LRNDaemon::registerSubscriptionOperation), and
// takes them out again when it ends, however it ends.
class LRNDevicePropertyNotificationSubscriptionOperation final : public LRNSubscriptionOperation {
public:
    static constexpr std::string_view kClassName = "LRNDevicePropertyNotificationSubscriptionOperation";

    static std::shared_ptr<LRNDevicePropertyNotificationSubscriptionOperation> make(
        std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation only.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

private:
    using LRNSubscriptionOperation::LRNSubscriptionOperation;
};
