/*
 * Shows one system alert and turns its answer into the end of the operation. Work hops to the main
 * run loop, where the alert is created, given an answer handler and entered in a process-wide
 * table. The handler is a static function that receives only the alert and flags, so the table is
 * how an answer finds its operation. Whichever way the operation ends, the alert goes back to the
 * service once, on that same run loop.
 */
#include "daemon/core/LRNShowUserNotificationOperation.h"

#include "daemon/core/LRNUserNotificationResultObject.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

constexpr std::int64_t kAlertRefusedErrorCode = 9;
constexpr std::int64_t kNoAnswerSourceErrorCode = 10;

} // namespace

LRNShowUserNotificationOperation::LRNShowUserNotificationOperation(Value::Dictionary options, double timeout, std::uint64_t flags)
    : mOptions(std::move(options)), mTimeout(timeout), mFlags(flags)
{
}

LRNShowUserNotificationOperation::MapTable& LRNShowUserNotificationOperation::sharedMapTable()
{
    // Never destroyed: an alert may still be on screen when the process exits.
    static auto* table = new MapTable();
    return *table;
}

void LRNShowUserNotificationOperation::setOperation(const std::shared_ptr<LRNShowUserNotificationOperation>& operation,
                                                    const AlertPtr& notification)
{
    // The entry keeps the operation alive while its alert is up. The operation in turn keeps the
    // alert in mNotification, so the entry is removed explicitly rather than left to the weak key.
    sharedMapTable().set(notification, operation);
}

std::shared_ptr<LRNShowUserNotificationOperation> LRNShowUserNotificationOperation::operationForNotification(const AlertPtr& notification)
{
    std::shared_ptr<LRNShowUserNotificationOperation>* operation = sharedMapTable().get(notification);
    // A copy, so the caller's operation outlives the removal of the entry; null for an alert that
    // is not in the table.
    return operation ? *operation : nullptr;
}

void LRNShowUserNotificationOperation::removeOperationForNotification(const AlertPtr& notification)
{
    sharedMapTable().remove(notification);
}

void LRNShowUserNotificationOperation::main()
{
    RunLoop::main().execute([self = sharedAs<LRNShowUserNotificationOperation>()] { self->showNotification(); });
}

void LRNShowUserNotificationOperation::cancel()
{
    // The cancelled state is set before the hop: a cancel that comes before the alert exists finds
    // no mNotification to withdraw, and showNotification() then ends the operation instead.
    RLYOperation::cancel();
    RunLoop::main().execute([weakSelf = weakAs<LRNShowUserNotificationOperation>()] {
        // The service answers the withdrawn alert as cancelled, which ends the operation.
        if (auto self = weakSelf.lock(); self && self->mNotification) self->mAlertService->cancelAlert(self->mNotification);
    });
}

void LRNShowUserNotificationOperation::showNotification()
{
    // Ended before this block ran: the release queued by operationDidFinish() may already have
    // passed, and an alert shown now would miss it.
    if (isFinished()) return;
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    std::shared_ptr<AlertService> service = AlertService::sharedService();
    std::int32_t serviceErrorCode = 0;
    AlertPtr notification = service ? service->createAlert(mTimeout, mFlags, mOptions, &serviceErrorCode) : nullptr;
    if (!notification) {
        Value::Dictionary userInfo;
        // Without a service there is no number to report, so error 9 then carries an empty
        // dictionary.
        if (service) userInfo.emplace(std::string(kOVKBellcueErrorCodeKey), Value(serviceErrorCode));
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kAlertRefusedErrorCode, std::move(userInfo)));
        return;
    }
    if (!service->setAnswerHandler(notification, RunLoop::main(), &LRNShowUserNotificationOperation::notificationDidAnswer)) {
        // Released directly, because mNotification is not set yet and releaseNotification() would
        // do nothing.
        service->releaseAlert(notification);
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kNoAnswerSourceErrorCode));
        return;
    }
    // Kept only once the handler is in place, so the failure paths above leave no field or table
    // entry to undo.
    mNotification = std::move(notification);
    mAlertService = std::move(service);
    setOperation(sharedAs<LRNShowUserNotificationOperation>(), mNotification);
}

void LRNShowUserNotificationOperation::notificationDidAnswer(const AlertPtr& notification, std::uint64_t responseFlags)
{
    // Held here: once its table entry is gone, nothing else may hold the operation.
    if (std::shared_ptr<LRNShowUserNotificationOperation> operation = operationForNotification(notification))
        operation->didFinishWithResponseFlags(notification, responseFlags);
}

void LRNShowUserNotificationOperation::didFinishWithResponseFlags(const AlertPtr& notification, std::uint64_t responseFlags)
{
    // Removed first, so a repeated answer for this alert finds no operation and is ignored.
    removeOperationForNotification(notification);
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    } else {
        // The answer is read from the service before releaseNotification() empties mAlertService.
        auto result =
            std::make_shared<LRNUserNotificationResultObject>(responseFlags, mAlertService->responseDictionary(notification));
        endOperationWithResultObject(Value(std::move(result)));
    }
    releaseNotification();
}

void LRNShowUserNotificationOperation::operationDidFinish()
{
    RLYOperation::operationDidFinish();
    // Ended some other way while its alert is up: the alert goes, and so does the table entry.
    RunLoop::main().execute([self = sharedAs<LRNShowUserNotificationOperation>()] { self->releaseNotification(); });
}

void LRNShowUserNotificationOperation::releaseNotification()
{
    // An answered alert brings two calls, one from didFinishWithResponseFlags() and one from the
    // block operationDidFinish() queues; the later one stops here.
    if (!mNotification) return;
    // Both fields are emptied before the service is called, so the alert cannot be released twice.
    AlertPtr notification = std::exchange(mNotification, nullptr);
    std::shared_ptr<AlertService> service = std::exchange(mAlertService, nullptr);
    removeOperationForNotification(notification);
    service->releaseAlert(notification);
}
