#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/foundation/Object.h"

// The status-bar server: items that a process adds to the status bar and removes again, and
// style overrides (bits) that change how the bar looks while they are in force. Every call is
// safe from any thread; nothing answers.
class StatusBarService : public Object {
public:
    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<StatusBarService> sharedService();

    virtual void addStatusBarItem(int item) = 0;
    virtual void removeStatusBarItem(int item) = 0;
    virtual void addStyleOverrides(std::uint32_t overrides) = 0;
    virtual void removeStyleOverrides(std::uint32_t overrides) = 0;

    std::string_view className() const override { return "StatusBarService"; }
};
