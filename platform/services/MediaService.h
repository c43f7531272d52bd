#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// A route that audio and video can be sent to. Its description is the service's own dictionary,
// passed on unchanged; a route that can also mirror the display has a second description for that.
struct MediaRoute {
    Value::Dictionary routeDescription;
    std::optional<Value::Dictionary> wirelessDisplayRouteDescription;
    friend bool operator==(const MediaRoute&, const MediaRoute&) = default;
};

class MediaVolumeController;
class MediaRoutingController;

class MediaVolumeControllerDelegate {
public:
    virtual ~MediaVolumeControllerDelegate() = default;
    virtual void volumeValueDidChange(MediaVolumeController& controller, float volume) = 0;
};

class MediaRoutingControllerDelegate {
public:
    virtual ~MediaRoutingControllerDelegate() = default;
    virtual void routingControllerAvailableRoutesDidChange(MediaRoutingController& controller) = 0;
};

// The media volume, as a controller that tells its delegate of changes.
class MediaVolumeController : public Object {
public:
    virtual float volumeValue() const = 0;
    // Held weakly; an empty one clears it.
    virtual void setDelegate(std::weak_ptr<MediaVolumeControllerDelegate> delegate) = 0;

    std::string_view className() const override { return "MediaVolumeController"; }
};

// Discovers the routes nearby while its discovery mode is not kDiscoveryModeOff.
class MediaRoutingController : public Object {
public:
    static constexpr int kDiscoveryModeOff = 0;
    static constexpr int kDiscoveryModeDetailed = 2;

    virtual const std::string& name() const = 0;
    virtual int discoveryMode() const = 0;
    virtual void setDiscoveryMode(int mode) = 0;
    // Held weakly; an empty one clears it.
    virtual void setDelegate(std::weak_ptr<MediaRoutingControllerDelegate> delegate) = 0;
    // In the service's order; none while discovery is off.
    virtual std::vector<MediaRoute> availableRoutes() const = 0;

    std::string_view className() const override { return "MediaRoutingController"; }
};

// Audio routes and volume. Calls are safe from any thread; delegates and notifications come on a
// thread of the service's choosing.
class MediaService : public Object {
public:
    // In-process, on NotificationCenter::defaultCenter() with no object: the picked route changed.
    static constexpr std::string_view kActiveAudioRouteDidChangeNotification = "MediaActiveAudioRouteDidChangeNotification";

    // Media-remote commands, to whatever is playing.
    static constexpr int kRemoteCommandPause = 1;

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<MediaService> sharedService();

    virtual std::shared_ptr<MediaVolumeController> makeVolumeController() = 0;
    // The description of the route audio goes to now, if the service names one.
    virtual std::optional<Value::Dictionary> pickedRoute() const = 0;
    virtual std::shared_ptr<MediaRoutingController> makeRoutingController(std::string name) = 0;
    // Sends a media-remote command; nothing answers.
    virtual void sendRemoteCommand(int command, const std::optional<Value::Dictionary>& options) = 0;

    std::string_view className() const override { return "MediaService"; }
};
