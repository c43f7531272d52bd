#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The home screen's lock-screen plug-ins: a plug-in bundle, enabled with a context dictionary,
// takes over the lock screen until it is disabled. Enabling again replaces the context;
// disabling a bundle that is not enabled does nothing. Every call is safe from any thread.
class LockScreenPluginService : public Object {
public:
    // The process's service: the simulated tablet's. It keeps no state per caller, so it also
    // stands for the new service object that a caller makes for each call. nullptr only when the
    // tablet could not be loaded, which the program checks (SimulatedTablet::shared) before it
    // starts anything.
    static std::shared_ptr<LockScreenPluginService> sharedService();

    virtual void enableBundle(std::string_view bundleName, const std::optional<Value::Dictionary>& context) = 0;
    virtual void disableBundle(std::string_view bundleName) = 0;

    std::string_view className() const override { return "LockScreenPluginService"; }
};
