#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/device/LRNAppLockSuspension.h"
#include "daemon/device/LRNApplicationActivationWait.h"
#include "daemon/device/LRNDeviceUnlockWait.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/foundation/Value.h"

class GVFOpenURLRequest;
class URL;

// Serves GVFOpenURLRequest: opens a link in the application that handles it. It finds that
// application (with the app lock's restrictions lifted for the look-up), asks the student (the
// open-link feature), becomes the device's exclusive operation, opens the link with options that
// unlock the device, waits for the unlock and opens it again, and ends with no result once the
// handling application is in front. Every failure after the first checks, but a cancel, is one
// device-management error 102 that names the link and wraps the cause.
class LRNOpenURLOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNOpenURLOperation";

    // Device-management error: the link could not be opened. User info: GVFURLStringErrorKey and
    // the cause as the underlying error.
    static constexpr std::int64_t kOpenURLFailedErrorCode = 102;
    // Device-management error under it: another application came to the front.
    static constexpr std::int64_t kUnexpectedApplicationErrorCode = 101;

    static std::shared_ptr<LRNOpenURLOperation> make(std::shared_ptr<Object> request,
                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (task-layer 2, "request"), then a link ("request.url").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;
    void operationDidBecomeExclusive() override;
    // After a cancel: the end with the task layer's 404 when the operation waits for the unlock
    // or for the application; a cancel in another phase is found by that phase's next step.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    const URL& requestedURL() const;
    // The look-up's answer, on the main run loop.
    void handlingAppDidResolve(std::optional<std::string> bundleIdentifier, ErrorPtr error);
    // Puts the app lock's restrictions lifted for the look-up back, unless the app lock changed
    // meanwhile (see LRNAppLockSuspension).
    void restoreAppLockRestrictions();
    bool openRequestedURL(ErrorPtr* error);
    void waitForDeviceToUnlock();
    void lockStateDidChange();
    void waitForTargetApplicationToBecomeActive();
    void frontMostAppDidChange();
    // Ends with device-management error 102 naming the link, with `underlyingError` when given.
    void failWithUnderlyingError(ErrorPtr underlyingError);
    void finish(ErrorPtr error);

    // Main thread only.
    std::string mBundleIdentifier;
    LRNApplicationActivationWait mApplicationChangeWait;
    LRNDeviceUnlockWait mUnlockWait;
    // The app lock's restrictions, lifted for the look-up.
    LRNAppLockSuspension mAppLockSuspension;
};
