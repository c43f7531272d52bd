#pragma once

#include <memory>

#include "daemon/device/LRNDevicePropertyWait.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/orvellakit/product/OVKDevice.h"

// An operation's wait for the student to unlock the device: a wait on the device model's lock
// state (see LRNDevicePropertyWait) whose handler asks didUnlock(), which answers true once per
// wait. A change posted before the wait stopped answers false. Main thread only.
class LRNDeviceUnlockWait final {
public:
    LRNDeviceUnlockWait() = default;
    LRNDeviceUnlockWait(const LRNDeviceUnlockWait&) = delete;
    LRNDeviceUnlockWait& operator=(const LRNDeviceUnlockWait&) = delete;

    // With Options::NewAndInitial the current state reaches the handler too, so that an unlocked
    // device passes at once.
    template <class Operation>
    void start(const std::shared_ptr<Operation>& operation, ObservableProperties::Options options, void (Operation::*lockStateDidChange)())
    {
        mWait.start(OVKDevice::kLockStateKey, options, operation, lockStateDidChange);
    }

    // True when the wait is on and the device reads unlocked: the wait has stopped then, and
    // "%@: Device did unlock" is logged for `operation`.
    bool didUnlock(const Object* operation);
    // True when it was waiting.
    bool stop() { return mWait.stop(); }
    bool isWaiting() const { return mWait.isWaiting(); }

private:
    LRNDevicePropertyWait mWait;
};
