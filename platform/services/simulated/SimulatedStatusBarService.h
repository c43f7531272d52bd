#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/StatusBarService.h"

// The simulated tablet's status bar: what is on it now, and every call in order. An item added
// twice stays until it is removed twice, and so do style override bits, as a server that counts
// its clients' requests would keep them; so a client that adds more than it removes shows.
class SimulatedStatusBarService final : public StatusBarService {
public:
    // The service.
    void addStatusBarItem(int item) override;
    void removeStatusBarItem(int item) override;
    void addStyleOverrides(std::uint32_t overrides) override;
    void removeStyleOverrides(std::uint32_t overrides) override;

    // Reading back.
    // Each item on the bar, with how many times more it was added than removed.
    std::map<int, int> items() const;
    bool isItemShown(int item) const;
    // The style override bits in force.
    std::uint32_t styleOverrides() const;
    // Every call, in order: "add item 20", "remove style overrides 32", ...
    std::vector<std::string> calls() const;

    std::string_view className() const override { return "SimulatedStatusBarService"; }

private:
    mutable std::mutex mMutex;
    std::map<int, int> mItems;
    std::map<int, int> mOverrideBitCounts;  // by bit number
    std::vector<std::string> mCalls;
};
