#pragma once

#include <memory>
#include <string>

#include "daemon/device/LRNDevicePropertyWait.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/orvellakit/product/OVKDevice.h"

// An operation's wait for the application it opened to come to the front: a wait on the device
// model's primary open application (see LRNDevicePropertyWait) whose handler asks
// primaryApplicationDidChange(). The first change decides: the awaited application or another
// one. Logs for `operation` what every such wait logs; what the operation ends with is its own.
// Main thread only.
class LRNApplicationActivationWait final {
public:
    enum class Change {
        // The wait is off: a change posted before it stopped.
        NotWaiting,
        // The awaited application is in front; "%@: %{public}@ did become active" is logged.
        BecameActive,
        // Another application came to the front.
        OtherApplication,
    };

    LRNApplicationActivationWait() = default;
    LRNApplicationActivationWait(const LRNApplicationActivationWait&) = delete;
    LRNApplicationActivationWait& operator=(const LRNApplicationActivationWait&) = delete;

    // Logs "%@: Waiting for %{public}@ to become active". True, with nothing started, when the
    // application is already the device's primary or secondary open application; otherwise logs
    // "%@: %{public}@ is currently active" with the primary application, starts waiting and
    // answers false.
    template <class Operation>
    bool isActiveOrStartWaiting(const std::shared_ptr<Operation>& operation, std::string bundleIdentifier,
                           void (Operation::*primaryApplicationDidChange)())
    {
        if (isActiveOrLogWaiting(operation.get(), bundleIdentifier)) return true;
        mBundleIdentifier = std::move(bundleIdentifier);
        mWait.start(OVKDevice::kPrimaryOpenApplicationKey, ObservableProperties::Options::New, operation, primaryApplicationDidChange);
        return false;
    }

    // For the handler: what the change was. The wait stops at the first change.
    Change primaryApplicationDidChange(const Object* operation);
    // True when it was waiting.
    bool stop() { return mWait.stop(); }

private:
    static bool isActiveOrLogWaiting(const Object* operation, const std::string& bundleIdentifier);

    std::string mBundleIdentifier;
    LRNDevicePropertyWait mWait;
};
