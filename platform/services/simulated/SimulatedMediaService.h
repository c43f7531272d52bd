#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/MediaService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"
#include "platform/services/simulated/WeakList.h"

class SimulatedVolumeController;
class SimulatedRoutingController;

// The simulated tablet's audio: the volume, the picked route and the routes nearby, and the
// media-route service's picks and route-change notifications. Tests change them as the student or
// the room would; live controllers' delegates and the notifications hear of it through the
// callback executor.
class SimulatedMediaService final : public MediaService {
public:
    struct State {
        float volume = 0.5F;
        std::optional<Value::Dictionary> pickedRoute;
        std::vector<MediaRoute> availableRoutes;
        std::string defaultRouteType = std::string(kDefaultRouteType);
    };

    static constexpr std::string_view kDefaultRouteType = "Default";
    // The volume category of kAudioVideoCategory, the one the media volume follows; any other
    // audio category is its own volume category.
    static constexpr std::string_view kMediaVolumeCategory = "Media";

    struct Pick {
        Value::Dictionary route;
        // The password itself is never kept.
        bool hasPassword = false;
        bool suppressPasscodePrompt = false;
        friend bool operator==(const Pick&, const Pick&) = default;
    };
    struct VolumeChange {
        std::string category;
        float volume = 0;
        bool accepted = false;
        friend bool operator==(const VolumeChange&, const VolumeChange&) = default;
    };

    struct RemoteCommand {
        int command = 0;
        std::optional<Value::Dictionary> options;
        friend bool operator==(const RemoteCommand&, const RemoteCommand&) = default;
    };

    explicit SimulatedMediaService(State state);

    // The service.
    std::shared_ptr<MediaVolumeController> makeVolumeController() override;
    std::optional<Value::Dictionary> pickedRoute() const override;
    std::shared_ptr<MediaRoutingController> makeRoutingController(std::string name) override;
    void sendRemoteCommand(int command, const std::optional<Value::Dictionary>& options) override;
    std::string defaultRouteType() const override;
    void setRouteDiscoveryMode(int mode) override;
    void setRouteChangeNotificationsEnabled(bool enabled) override;
    // The available routes' descriptions, while discovery is on.
    void copyPickableRoutes(Executor& queue, std::function<void(std::vector<Value::Dictionary> routes)> completion) override;
    // Recorded; unless picks are set not to take effect, the route becomes the picked one.
    void pickRoute(const Value::Dictionary& route, const std::optional<std::string>& password, bool suppressPasscodePrompt) override;
    std::string volumeCategoryForAudioCategory(std::string_view audioCategory) const override;
    // Recorded. A volume from 0 to 1 is taken unless the controller is set to refuse; one of
    // kMediaVolumeCategory becomes the media volume, told to the volume controllers.
    bool setVolumeForCategory(float volume, std::string_view category) override;

    // Driving the device: each change is told, also when equal to the last.
    void setVolume(float volume);
    void setPickedRoute(std::optional<Value::Dictionary> route);
    // Told to the controllers whose discovery is on, and, while route-change notifications are
    // on, as the pickable routes' change.
    void setAvailableRoutes(std::vector<MediaRoute> routes);
    // A route's status, as the media-route service posts it while route-change notifications
    // are on.
    void postRouteStatus(Value::Dictionary route, std::int64_t status);
    // Whether a pick makes the route the picked one (yes at first); without, only a posted status
    // or setPickedRoute() tells what came of it.
    void setPicksTakeEffect(bool takeEffect);
    void setRefusesVolume(bool refuses);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }

    // Reading back.
    std::size_t liveVolumeControllerCount() const;
    // The names of every routing controller made, in order.
    std::vector<std::string> routingControllerNames() const;
    std::vector<std::shared_ptr<MediaRoutingController>> liveRoutingControllers() const;
    // Every media-remote command sent, in order.
    std::vector<RemoteCommand> remoteCommands() const;
    int routeDiscoveryMode() const;
    bool routeChangeNotificationsEnabled() const;
    // Every pick and every volume set, in order.
    std::vector<Pick> picks() const;
    std::vector<VolumeChange> volumeChanges() const;

    std::string_view className() const override { return "SimulatedMediaService"; }

private:
    friend class SimulatedVolumeController;
    friend class SimulatedRoutingController;
    float volume() const;
    std::vector<MediaRoute> availableRoutes() const;

    mutable std::mutex mMutex;
    SimulatedCallbackExecutor mCallbacks;
    State mState;
    // Mutable: reading back forgets those that are gone.
    mutable WeakList<SimulatedVolumeController> mVolumeControllers;
    mutable WeakList<SimulatedRoutingController> mRoutingControllers;
    std::vector<std::string> mRoutingControllerNames;
    std::vector<RemoteCommand> mRemoteCommands;
    int mRouteDiscoveryMode = MediaRoutingController::kDiscoveryModeOff;
    bool mRouteChangeNotificationsEnabled = false;
    bool mPicksTakeEffect = true;
    bool mRefusesVolume = false;
    std::vector<Pick> mPicks;
    std::vector<VolumeChange> mVolumeChanges;
};
