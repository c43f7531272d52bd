#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "daemon/core/LRNDevice.h"
#include "platform/foundation/ObservableProperties.h"
#include "platform/foundation/RunLoop.h"

// Observes the device model's property `key` for an operation that waits on the device: each
// change calls `handler` on `target` on a later turn of the main run loop, since a change may come
// in the middle of another's handling. The target is held weakly. Main thread only.
template <class Target>
[[nodiscard]] ObservableProperties::ObservationToken lrn_observeDeviceProperty(std::string_view key, ObservableProperties::Options options,
                                                                               const std::shared_ptr<Target>& target,
                                                                               void (Target::*handler)())
{
    return LRNDevice::currentDevice()->observableProperties().observe(
        std::string(key), options, [weak = std::weak_ptr<Target>(target), handler](std::string_view, const Value&) {
            RunLoop::main().execute([weak, handler] {
                if (auto self = weak.lock()) ((*self).*handler)();
            });
        });
}
