#pragma once

#include <atomic>
#include <memory>

#include "platform/services/AccessibilityService.h"
#include "platform/services/simulated/SimulatedNotifyService.h"

// The simulated tablet's accessibility state. The single-app mode follows the tests, not the
// profile service's restriction, so that a test can end it late or never.
class SimulatedAccessibilityService final : public AccessibilityService {
public:
    struct State {
        bool steadyModeActive = false;
        bool narratixRunning = false;
    };

    SimulatedAccessibilityService(State state, std::shared_ptr<SimulatedNotifyService> notify);

    // The service.
    bool isSteadyModeActive() const override { return mSteadyModeActive; }
    bool isNarratixRunning() const override { return mNarratixRunning; }

    // Driving the device. Posts the status name when the mode changes.
    void setSteadyModeActive(bool active);
    void setNarratixRunning(bool running) { mNarratixRunning = running; }

    std::string_view className() const override { return "SimulatedAccessibilityService"; }

private:
    const std::shared_ptr<SimulatedNotifyService> mNotify;
    std::atomic<bool> mSteadyModeActive;
    std::atomic<bool> mNarratixRunning;
};
