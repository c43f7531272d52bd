#pragma once

#include <memory>
#include <string_view>

#include "daemon/device/LRNDeviceObservation.h"
#include "platform/foundation/ObservableProperties.h"

// An operation's wait on one property of the device model: while it waits, each change reaches the
// operation's handler on a later turn of the main run loop (see lrn_observeDeviceProperty). A
// handler asks isWaiting() first: a change posted before the wait stopped finds it stopped.
// Stopping twice is harmless. Main thread only.
class LRNDevicePropertyWait final {
public:
    LRNDevicePropertyWait() = default;
    LRNDevicePropertyWait(const LRNDevicePropertyWait&) = delete;
    LRNDevicePropertyWait& operator=(const LRNDevicePropertyWait&) = delete;

    template <class Operation>
    void start(std::string_view key, ObservableProperties::Options options, const std::shared_ptr<Operation>& operation,
               void (Operation::*didChange)())
    {
        mWaiting = true;
        mObservation = lrn_observeDeviceProperty(key, options, operation, didChange);
    }

    // True when it was waiting.
    bool stop()
    {
        if (!mWaiting) return false;
        mWaiting = false;
        mObservation.cancel();
        return true;
    }

    bool isWaiting() const { return mWaiting; }

private:
    bool mWaiting = false;
    ObservableProperties::ObservationToken mObservation;
};
