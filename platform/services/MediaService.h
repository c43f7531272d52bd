#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// A route that audio and video can be sent to. Its description is the service's own dictionary,
// passed on unchanged (MediaService names the two keys the daemon reads); a route that can also
// mirror the display has a second description for that.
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

    // The entries of a route description that the daemon reads: the route's unique identifier
    // and its type (both strings).
    static constexpr std::string_view kRouteUIDKey = "RouteUID";
    static constexpr std::string_view kRouteTypeKey = "RouteType";

    // In-process, on NotificationCenter::defaultCenter() with no object, while route-change
    // notifications are on: the routes that can be picked changed; a route's status changed,
    // with the route's description and the status (an integer) in the user info.
    static constexpr std::string_view kPickableRoutesDidChangeNotification = "MediaPickableRoutesDidChangeNotification";
    static constexpr std::string_view kRouteStatusDidChangeNotification = "MediaRouteStatusDidChangeNotification";
    static constexpr std::string_view kRouteStatusRouteDescriptionKey = "MediaRouteStatusRouteDescription";
    static constexpr std::string_view kRouteStatusKey = "MediaRouteStatus";

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<MediaService> sharedService();

    virtual std::shared_ptr<MediaVolumeController> makeVolumeController() = 0;
    // The description of the route audio goes to now, if the service names one.
    virtual std::optional<Value::Dictionary> pickedRoute() const = 0;
    virtual std::shared_ptr<MediaRoutingController> makeRoutingController(std::string name) = 0;
    // Sends a media-remote command; nothing answers.
    virtual void sendRemoteCommand(int command, const std::optional<Value::Dictionary>& options) = 0;

    // The media-route service.
    // The type of the route that streams nowhere: the device's own output.
    virtual std::string defaultRouteType() const = 0;
    // Route discovery for this process, in MediaRoutingController's modes.
    virtual void setRouteDiscoveryMode(int mode) = 0;
    // Whether the pickable-routes and route-status notifications are posted.
    virtual void setRouteChangeNotificationsEnabled(bool enabled) = 0;
    // A copy of the descriptions of the routes that can be picked now (none while discovery is
    // off), handed to `completion` through `queue`, never before the call returns.
    virtual void copyPickableRoutes(Executor& queue, std::function<void(std::vector<Value::Dictionary> routes)> completion) = 0;
    // Asks for the route to be picked; its status, or the active route, tells what came of it.
    // `password` is the route's secret: an implementation neither logs nor keeps it.
    virtual void pickRoute(const Value::Dictionary& route, const std::optional<std::string>& password, bool suppressPasscodePrompt) = 0;

    // The audio system controller's volume, by volume category.
    // The audio category of audio and video playback.
    static constexpr std::string_view kAudioVideoCategory = "Audio/Video";
    virtual std::string volumeCategoryForAudioCategory(std::string_view audioCategory) const = 0;
    // False when the controller refuses the volume (out of its range, or not now).
    virtual bool setVolumeForCategory(float volume, std::string_view category) = 0;

    std::string_view className() const override { return "MediaService"; }
};
