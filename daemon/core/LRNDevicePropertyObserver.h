#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNDevicePropertyObserverDelegate.h"
#include "platform/foundation/Object.h"

// Turns changes of the device model and of class members' names and pictures into calls of its
// delegate (held weakly). This version observes nothing yet, so its delegate hears nothing.
class LRNDevicePropertyObserver final : public Object {
public:
    static std::shared_ptr<LRNDevicePropertyObserver> make();

    std::shared_ptr<LRNDevicePropertyObserverDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<LRNDevicePropertyObserverDelegate> delegate) { mDelegate = std::move(delegate); }

    std::string_view className() const override { return "LRNDevicePropertyObserver"; }

private:
    LRNDevicePropertyObserver() = default;

    std::weak_ptr<LRNDevicePropertyObserverDelegate> mDelegate;
};
