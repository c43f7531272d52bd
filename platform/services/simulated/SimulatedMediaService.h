#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/MediaService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"
#include "platform/services/simulated/WeakList.h"

class SimulatedVolumeController;
class SimulatedRoutingController;

// The simulated tablet's audio: the volume, the picked route and the routes nearby. Tests change
// them as the student or the room would; live controllers' delegates, and the active-route
// notification, hear of it through the callback executor.
class SimulatedMediaService final : public MediaService {
public:
    struct State {
        float volume = 0.5F;
        std::optional<Value::Dictionary> pickedRoute;
        std::vector<MediaRoute> availableRoutes;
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

    // Driving the device: each change is told, also when equal to the last.
    void setVolume(float volume);
    void setPickedRoute(std::optional<Value::Dictionary> route);
    // Told to the controllers whose discovery is on.
    void setAvailableRoutes(std::vector<MediaRoute> routes);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }

    // Reading back.
    std::size_t liveVolumeControllerCount() const;
    // The names of every routing controller made, in order.
    std::vector<std::string> routingControllerNames() const;
    std::vector<std::shared_ptr<MediaRoutingController>> liveRoutingControllers() const;
    // Every media-remote command sent, in order.
    std::vector<RemoteCommand> remoteCommands() const;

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
};
