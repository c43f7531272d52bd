#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNFeature.h"
#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYSerialOperationQueue.h"

class LRNManagementUnlockOperation;
class LRNShowUserNotificationOperation;

// The consent gate: whether the student lets a teacher's request act on the device. It checks the
// feature's permission, asks the student to take part in the class when the session's token is
// not accepted yet, and asks Deny / Allow / Always Allow when the feature is ask-first and its
// token ("<session token>-<feature setting>") is not accepted yet. What the student accepts goes
// into the context's token set, so a second request of the same session is not asked again; only
// "Always Allow" changes the stored permission. On a device the teacher has locked, the lock is
// lifted first so that the student can see the prompt.
//
// Ends with true when allowed; otherwise OVK 108 or 110 from the feature, OVK 110 when the student
// refuses or the prompt is dismissed, OVK 109 when a prompt or the unlock fails (the cause under
// kErrorUnderlyingErrorKey), RLY 404 when cancelled. Prompts have no time-out.
//
// A requesting operation starts it through askUserPermissionForFeature() and goes on in
// askOperationDidFinish(). Every decision runs on the main thread; cancel() may come from any.
// While a prompt of it is pending it posts OVKOperationDidBeginPromptingForRequestPermissionNotificationName
// once, and the matching end notification as it ends; both climb to the requesting client.
class LRNAskOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNAskOperation";

    // `feature` empty: only the session is asked. `alertText`: the feature prompt's texts.
    static std::shared_ptr<LRNAskOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                 std::weak_ptr<LRNTaskOperationDelegate> delegate, std::shared_ptr<LRNFeature> feature,
                                                 std::shared_ptr<const LRNAskAlertText> alertText);

    // Where every prompt of the process runs: one queue, made on first use, without a width limit.
    // The alert service shows one alert at a time, so prompts still reach the student one by one.
    static std::shared_ptr<RLYSerialOperationQueue> notificationOperationQueue();

    // The base's cancel; then, on the main run loop, the cancel of the unlock and of the prompt on
    // screen, whose cancelled answer ends this operation with RLY 404.
    void cancel() override;

    std::string_view className() const override { return kClassName; }

protected:
    // Replaces the base's body: no login check, the gate itself.
    void main() override;
    // Posts the end of prompting when it had begun.
    void operationWillFinish() override;

private:
    LRNAskOperation(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                    std::weak_ptr<LRNTaskOperationDelegate> delegate, std::shared_ptr<LRNFeature> feature,
                    std::shared_ptr<const LRNAskAlertText> alertText);

    using Finish = void (LRNAskOperation::*)(const LRNShowUserNotificationOperation&);

    // The check; runs at the start and again after every accepted answer or unlock.
    void askIfNeeded();
    void unlockOperationDidFinish(const Operation& unlockOperation);
    void askForSession();
    void askForFeature();
    void showPrompt(Value::Dictionary options, Finish finish);
    void askOperationDidStart();
    void askOperationForSessionDidFinish(const LRNShowUserNotificationOperation& askOperation);
    void askOperationForFeatureDidFinish(const LRNShowUserNotificationOperation& askOperation);
    // The button the student pressed; empty, with this operation ended, when there is no answer
    // to act on (cancelled, or the prompt failed).
    std::optional<std::uint64_t> selectedResponse(const LRNShowUserNotificationOperation& askOperation);
    // OVK 109, with `error` as its cause when there is one.
    void failWithUnderlyingError(const ErrorPtr& error);

    const std::shared_ptr<LRNFeature> mFeature;
    const std::shared_ptr<const LRNAskAlertText> mAlertText;
    // Main thread only, like the rest below.
    std::shared_ptr<LRNManagementUnlockOperation> mUnlockOperation;
    std::shared_ptr<LRNShowUserNotificationOperation> mAskOperation;
    std::optional<std::string> mFeatureToken;
    bool mIsPrompting = false;
};
