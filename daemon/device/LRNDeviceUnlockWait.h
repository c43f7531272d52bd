#pragma once

#include <memory>

#include "daemon/device/LRNDeviceObservation.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableProperties.h"

// An operation's wait for the student to unlock the device. It observes the device model's lock
// state, each change reaching the operation's handler on a later turn of the main run loop (see
// lrn_observeDeviceProperty); the handler asks didUnlock(), which answers true once per wait.
// A change posted before the wait stopped answers false, and stopping twice is harmless.
// Main thread only.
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
        mWaiting = true;
        mObservation = lrn_observeDeviceProperty(OVKDevice::kLockStateKey, options, operation, lockStateDidChange);
    }

    // True when the wait is on and the device reads unlocked: the wait has stopped then, and
    // "%@: Device did unlock" is logged for `operation`.
    bool didUnlock(const Object* operation);
    // True when it was waiting.
    bool stop();
    bool isWaiting() const { return mWaiting; }

private:
    bool mWaiting = false;
    ObservableProperties::ObservationToken mObservation;
};
