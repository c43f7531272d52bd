#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/HomarchService.h"
#include "platform/services/simulated/SimulatedNotifyService.h"

// The simulated tablet's home screen. Tests change what it shows and whether the screen is
// locked or dark; each change posts the home screen's notify name, as the real one does, on the
// tablet's notify service. Locking the device locks the screen; waking it lights a dark screen up.
class SimulatedHomarchService final : public HomarchService {
public:
    struct Application {
        std::string bundleIdentifier;
        // Empty: the home screen has no name for it.
        std::optional<std::string> localizedName;
        std::optional<Value::Data> iconPNG;
        friend bool operator==(const Application&, const Application&) = default;
    };

    struct State {
        std::vector<Application> applications;
        std::vector<WebTile> webTiles;
        std::optional<std::string> frontmostApplication;
        bool screenLocked = false;
        bool screenBlanked = false;
    };

    // Sets the blanked screen's notify state at once.
    SimulatedHomarchService(State state, std::shared_ptr<SimulatedNotifyService> notify);

    // The service.
    std::optional<std::string> frontmostApplicationDisplayIdentifier() const override;
    std::vector<std::string> applicationDisplayIdentifiers() const override;
    std::optional<std::string> localizedApplicationNameForDisplayIdentifier(std::string_view identifier) const override;
    std::optional<Value::Data> iconImagePNGDataForDisplayIdentifier(std::string_view identifier) const override;
    std::vector<WebTile> webTiles() const override;
    bool isScreenLocked() const override;
    void lockDevice(int flags) override;
    void wakeScreen() override;
    // Sets the orientation lock's notify state and posts it.
    void setOrientationLocked(bool locked) override;

    // Driving the device. Each posts its notify name, also when nothing changed, except as said.
    void setApplications(std::vector<Application> applications);
    // Posts nothing.
    void setWebTiles(std::vector<WebTile> tiles);
    void setFrontmostApplication(std::optional<std::string> identifier);
    // Without `announce` the lock-state name waits for announceLockState(), so that a test can
    // order the two.
    void setScreenLocked(bool locked, bool announce = true);
    void announceLockState();
    // Sets the blanked screen's state (1 dark, 0 lit) and posts it.
    void setScreenBlanked(bool blanked);

    // Reading back.
    // The flags of every lockDevice call, in order.
    std::vector<int> lockRequests() const;
    std::size_t wakeCount() const;
    // Every orientation lock set or cleared, in order.
    std::vector<bool> orientationLockRequests() const;

    std::string_view className() const override { return "SimulatedHomarchService"; }

private:
    const Application* find(std::string_view identifier) const;

    const std::shared_ptr<SimulatedNotifyService> mNotify;
    mutable std::mutex mMutex;
    State mState;
    std::vector<int> mLockRequests;
    std::size_t mWakeCount = 0;
    std::vector<bool> mOrientationLockRequests;
};
