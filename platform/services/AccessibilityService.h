#pragma once

#include <memory>
#include <string_view>

#include "platform/foundation/Object.h"

// Accessibility: the single-app mode (`Steady Mode`) and the screen reader (`Narratix`). Every
// call is safe from any thread.
class AccessibilityService : public Object {
public:
    // Posted on the system-wide notification centre when the single-app mode starts or ends;
    // observers usually take it coalesced.
    static constexpr std::string_view kSteadyModeStatusDidChangeNotifyName = "SteadyModeStatusDidChangeNotification";

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<AccessibilityService> sharedService();

    virtual bool isSteadyModeActive() const = 0;
    virtual bool isNarratixRunning() const = 0;

    std::string_view className() const override { return "AccessibilityService"; }
};
