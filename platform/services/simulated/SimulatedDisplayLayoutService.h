#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/services/DisplayLayoutService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"
#include "platform/services/simulated/WeakList.h"

class SimulatedDisplayLayoutMonitor;
class SimulatedInterfaceOrientationObserver;

// The simulated tablet's display layout and interface orientation. Tests set the main display's
// layout and the orientation; the handlers of live monitors and observers hear of each change
// through the callback executor. Other displays show nothing and never change.
class SimulatedDisplayLayoutService final : public DisplayLayoutService {
public:
    struct State {
        DisplayLayout layout;
        int interfaceOrientation = kOrientationPortrait;
    };

    explicit SimulatedDisplayLayoutService(State state);

    // The service.
    std::shared_ptr<DisplayLayoutMonitor> makeLayoutMonitor(int displayType,
                                                            std::function<void(const DisplayLayout&)> handler) override;
    int activeInterfaceOrientation() const override;
    std::shared_ptr<InterfaceOrientationObserver> makeInterfaceOrientationObserver() override;
    // An orientation event of the right size turns the interface, as setInterfaceOrientation()
    // does; every event is recorded.
    void sendWorkspaceEvent(const Value::Data& event) override;

    // Driving the device: each change is told, also when equal to the last.
    void setLayout(DisplayLayout layout);
    void setInterfaceOrientation(int orientation);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }

    // Reading back.
    // Monitors neither invalidated nor released.
    std::size_t activeLayoutMonitorCount() const;
    // Observers not released that have a handler.
    std::size_t orientationHandlerCount() const;
    // Every workspace event sent, in order.
    std::vector<Value::Data> workspaceEvents() const;

    std::string_view className() const override { return "SimulatedDisplayLayoutService"; }

private:
    friend class SimulatedDisplayLayoutMonitor;
    DisplayLayout layoutOf(int displayType) const;

    mutable std::mutex mMutex;
    SimulatedCallbackExecutor mCallbacks;
    State mState;
    // Mutable: reading back forgets those that are gone.
    mutable WeakList<SimulatedDisplayLayoutMonitor> mMonitors;
    mutable WeakList<SimulatedInterfaceOrientationObserver> mObservers;
    std::vector<Value::Data> mWorkspaceEvents;
};
