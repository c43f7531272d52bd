#pragma once

#include <memory>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

class LRNDevicePropertyObserver;

// Hears every change of a device property and of a class member's names or picture as one call:
// the key, the new value (the null value when it is empty) and the class it concerns (nullptr for
// a change of the device itself, which concerns every class). May come on any thread.
class LRNDevicePropertyObserverDelegate {
public:
    virtual ~LRNDevicePropertyObserverDelegate() = default;

    virtual void didObserveChangeForKey(LRNDevicePropertyObserver& observer, std::string_view key, const Value& value,
                                        const std::shared_ptr<const GVFControlGroupIdentifier>& course) = 0;
};
