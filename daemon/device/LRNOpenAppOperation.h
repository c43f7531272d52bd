#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/device/LRNApplicationActivationWait.h"
#include "daemon/device/LRNDeviceUnlockWait.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/foundation/Value.h"

class GVFOpenAppRequest;

// Serves GVFOpenAppRequest: brings one application to the front, optionally continuing a user
// activity in it. It asks the student (the open-app feature), checks that the application is
// installed and not restricted, becomes the device's exclusive operation, opens the application
// with options that unlock the device, waits for the unlock and opens it again, and ends with no
// result once the application is in front.
class LRNOpenAppOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNOpenAppOperation";

    // Device-management errors, with GVFBundleIdentifierErrorKey = the requested application.
    // Not installed, or a system application the student removed.
    static constexpr std::int64_t kApplicationNotInstalledErrorCode = 3;
    // Restricted (the app lock's own restrictions do not count), or another application came to
    // the front instead.
    static constexpr std::int64_t kApplicationRestrictedErrorCode = 101;

    static std::shared_ptr<LRNOpenAppOperation> make(std::shared_ptr<Object> request,
                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (task-layer 2, "request"), then a bundle identifier
    // ("request.bundleIdentifier").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // Runs `block` on the calling thread with the app lock's client restrictions lifted, and puts
    // them back afterwards, also when the block throws.
    static void temporarilySuspendClientRestrictionsAndPerformBlock(const std::function<void()>& block);
    // Installed, not a removed system application, and not restricted by anything but the app
    // lock; otherwise false with device-management error 3 or 101 when a slot is given.
    static bool isBundleIdentifierInstalled(std::string_view bundleIdentifier, ErrorPtr* error);
    // The application is the device's primary or secondary open application.
    static bool isBundleIdentifierOpen(std::string_view bundleIdentifier);
    // Opens the application through the launch service with the options that unlock the device
    // (and prompt the student to), and `actions` when there are any. `completion` runs on the main
    // run loop with nullptr on success, the launch's "waiting for unlock" included, or with the
    // launch's error.
    static void openApplicationUnlockingDevice(const std::string& bundleIdentifier, Value::Array actions,
                                               std::function<void(ErrorPtr)> completion);
    // The applications the lock screen itself can show.
    static const std::set<std::string, std::less<>>& lockScreenEmbeddedAppBundleIdentifiers();

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation) override;
    void operationDidBecomeExclusive() override;
    // After a cancel: the end with the task layer's 404, unless the operation is asking (the
    // prompt's end decides then).
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    const GVFOpenAppRequest& openAppRequest() const;
    void performRequest();
    // Logs and opens through openApplicationUnlockingDevice().
    void openAppWithBundleIdentifier(const std::string& bundleIdentifier, const std::optional<std::string>& activityType,
                                     const std::optional<Value::Data>& activityData, std::function<void(ErrorPtr)> completion);
    void startObservingLockState();
    void lockStateDidChange();
    void waitForApplicationWithIdentifierToBecomeActive(const std::string& bundleIdentifier);
    void frontMostAppDidChange();
    // Ends with the error, or with no result without one, once both observations are gone.
    void finish(ErrorPtr error);

    // Main thread only.
    LRNApplicationActivationWait mApplicationChangeWait;
    LRNDeviceUnlockWait mUnlockWait;
};
