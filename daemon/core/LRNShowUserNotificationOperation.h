#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/foundation/WeakKeyMap.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/services/AlertService.h"

// One system alert as an operation: it shows the alert and ends with the student's answer, an
// LRNUserNotificationResultObject. Cancelling it withdraws the alert; it then ends with RLY 404,
// as it does when cancelled before the alert is shown. A refused alert ends it with OVK 9 and the
// service's error number under kOVKBellcueErrorCodeKey; an alert whose answer cannot be received
// with OVK 10.
//
// The alert is shown, answered and released on the main run loop; cancel() may come from any thread.
class LRNShowUserNotificationOperation final : public RLYOperation {
public:
    using AlertPtr = AlertService::AlertPtr;
    // Alert -> the operation showing it, while it is shown. The table holds the operation, not the alert.
    using MapTable = WeakKeyMap<AlertService::Alert, std::shared_ptr<LRNShowUserNotificationOperation>>;

    // `options` in the alert service's keys; `timeout` in seconds, 0 for none; `flags` the
    // service's flag word.
    LRNShowUserNotificationOperation(Value::Dictionary options, double timeout, std::uint64_t flags);

    const Value::Dictionary& options() const { return mOptions; }
    double timeout() const { return mTimeout; }
    std::uint64_t flags() const { return mFlags; }

    bool isAsynchronous() const override { return true; }
    void cancel() override;

    // The process's table, made once. Main thread only, like the three calls below.
    static MapTable& sharedMapTable();
    static void setOperation(const std::shared_ptr<LRNShowUserNotificationOperation>& operation, const AlertPtr& notification);
    static std::shared_ptr<LRNShowUserNotificationOperation> operationForNotification(const AlertPtr& notification);
    static void removeOperationForNotification(const AlertPtr& notification);

    std::string_view className() const override { return "LRNShowUserNotificationOperation"; }

protected:
    void main() override;
    void operationDidFinish() override;

private:
    // Main thread.
    void showNotification();
    void didFinishWithResponseFlags(const AlertPtr& notification, std::uint64_t responseFlags);
    // Gives the alert back to its service and forgets it (and its table entry).
    void releaseNotification();
    // The service's answer, on the main run loop.
    static void notificationDidAnswer(const AlertPtr& notification, std::uint64_t responseFlags);

    const Value::Dictionary mOptions;
    const double mTimeout;
    const std::uint64_t mFlags;
    // While the alert is shown; main thread only.
    AlertPtr mNotification;
    std::shared_ptr<AlertService> mAlertService;
};
