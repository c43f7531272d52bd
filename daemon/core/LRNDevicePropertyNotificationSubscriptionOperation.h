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

    // The base's cancel; then, on the main run loop, the end with 404 if the operation still runs.
    void cancel() override;

    std::string_view className() const override { return kClassName; }

protected:
    // Nothing, so that the operation stays open; one cancelled before its body ends at once.
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    void cancelIfNeeded();
};
