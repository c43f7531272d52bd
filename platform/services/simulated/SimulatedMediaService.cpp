#include "platform/services/simulated/SimulatedMediaService.h"

#include <utility>

#include "platform/foundation/NotificationCenter.h"

class SimulatedVolumeController final : public MediaVolumeController {
public:
    explicit SimulatedVolumeController(std::weak_ptr<const SimulatedMediaService> service) : mService(std::move(service)) {}

    float volumeValue() const override
    {
        auto service = mService.lock();
        return service ? service->volume() : 0.0F;
    }

    void setDelegate(std::weak_ptr<MediaVolumeControllerDelegate> delegate) override
    {
        std::lock_guard lock(mMutex);
        mDelegate = std::move(delegate);
    }

    void tell(float volume)
    {
        std::shared_ptr<MediaVolumeControllerDelegate> delegate;
        {
            std::lock_guard lock(mMutex);
            delegate = mDelegate.lock();
        }
        if (delegate) delegate->volumeValueDidChange(*this, volume);
    }

private:
    const std::weak_ptr<const SimulatedMediaService> mService;
    mutable std::mutex mMutex;
    std::weak_ptr<MediaVolumeControllerDelegate> mDelegate;
};

class SimulatedRoutingController final : public MediaRoutingController {
public:
    SimulatedRoutingController(std::weak_ptr<const SimulatedMediaService> service, std::string name)
        : mService(std::move(service)), mName(std::move(name))
    {
    }

    const std::string& name() const override { return mName; }

    int discoveryMode() const override
    {
        std::lock_guard lock(mMutex);
        return mDiscoveryMode;
    }

    void setDiscoveryMode(int mode) override
    {
        std::lock_guard lock(mMutex);
        mDiscoveryMode = mode;
    }

    void setDelegate(std::weak_ptr<MediaRoutingControllerDelegate> delegate) override
    {
        std::lock_guard lock(mMutex);
        mDelegate = std::move(delegate);
    }

    std::vector<MediaRoute> availableRoutes() const override
    {
        auto service = mService.lock();
        if (!service || discoveryMode() == kDiscoveryModeOff) return {};
        return service->availableRoutes();
    }

    void tell()
    {
        std::shared_ptr<MediaRoutingControllerDelegate> delegate;
        {
            std::lock_guard lock(mMutex);
            if (mDiscoveryMode == kDiscoveryModeOff) return;
            delegate = mDelegate.lock();
        }
        if (delegate) delegate->routingControllerAvailableRoutesDidChange(*this);
    }

private:
    const std::weak_ptr<const SimulatedMediaService> mService;
    const std::string mName;
    mutable std::mutex mMutex;
    int mDiscoveryMode = kDiscoveryModeOff;
    std::weak_ptr<MediaRoutingControllerDelegate> mDelegate;
};

SimulatedMediaService::SimulatedMediaService(State state) : mState(std::move(state)) {}

std::shared_ptr<MediaVolumeController> SimulatedMediaService::makeVolumeController()
{
    auto controller = std::make_shared<SimulatedVolumeController>(weakAs<SimulatedMediaService>());
    std::lock_guard lock(mMutex);
    mVolumeControllers.add(controller);
    return controller;
}

std::optional<Value::Dictionary> SimulatedMediaService::pickedRoute() const
{
    std::lock_guard lock(mMutex);
    return mState.pickedRoute;
}

std::shared_ptr<MediaRoutingController> SimulatedMediaService::makeRoutingController(std::string name)
{
    auto controller = std::make_shared<SimulatedRoutingController>(weakAs<SimulatedMediaService>(), name);
    std::lock_guard lock(mMutex);
    mRoutingControllers.add(controller);
    mRoutingControllerNames.push_back(std::move(name));
    return controller;
}

void SimulatedMediaService::sendRemoteCommand(int command, const std::optional<Value::Dictionary>& options)
{
    std::lock_guard lock(mMutex);
    mRemoteCommands.push_back(RemoteCommand{command, options});
}

float SimulatedMediaService::volume() const
{
    std::lock_guard lock(mMutex);
    return mState.volume;
}

std::vector<MediaRoute> SimulatedMediaService::availableRoutes() const
{
    std::lock_guard lock(mMutex);
    return mState.availableRoutes;
}

void SimulatedMediaService::setVolume(float volume)
{
    std::vector<std::shared_ptr<SimulatedVolumeController>> controllers;
    {
        std::lock_guard lock(mMutex);
        mState.volume = volume;
        controllers = mVolumeControllers.live();
    }
    mCallbacks.tellEach(controllers, [volume](SimulatedVolumeController& controller) { controller.tell(volume); });
}

void SimulatedMediaService::setPickedRoute(std::optional<Value::Dictionary> route)
{
    {
        std::lock_guard lock(mMutex);
        mState.pickedRoute = std::move(route);
    }
    mCallbacks.execute([] { NotificationCenter::defaultCenter()->post(std::string(kActiveAudioRouteDidChangeNotification)); });
}

void SimulatedMediaService::setAvailableRoutes(std::vector<MediaRoute> routes)
{
    std::vector<std::shared_ptr<SimulatedRoutingController>> controllers;
    bool notify = false;
    {
        std::lock_guard lock(mMutex);
        mState.availableRoutes = std::move(routes);
        controllers = mRoutingControllers.live();
        notify = mRouteChangeNotificationsEnabled;
    }
    mCallbacks.tellEach(controllers, [](SimulatedRoutingController& controller) { controller.tell(); });
    if (notify)
        mCallbacks.execute([] { NotificationCenter::defaultCenter()->post(std::string(kPickableRoutesDidChangeNotification)); });
}

void SimulatedMediaService::postRouteStatus(Value::Dictionary route, std::int64_t status)
{
    {
        std::lock_guard lock(mMutex);
        if (!mRouteChangeNotificationsEnabled) return;
    }
    mCallbacks.execute([route = std::move(route), status] {
        NotificationCenter::defaultCenter()->post(std::string(kRouteStatusDidChangeNotification), nullptr,
                                                  {{std::string(kRouteStatusRouteDescriptionKey), route},
                                                   {std::string(kRouteStatusKey), Value(status)}});
    });
}

void SimulatedMediaService::setPicksTakeEffect(bool takeEffect)
{
    std::lock_guard lock(mMutex);
    mPicksTakeEffect = takeEffect;
}

void SimulatedMediaService::setRefusesVolume(bool refuses)
{
    std::lock_guard lock(mMutex);
    mRefusesVolume = refuses;
}

std::string SimulatedMediaService::defaultRouteType() const
{
    std::lock_guard lock(mMutex);
    return mState.defaultRouteType;
}

void SimulatedMediaService::setRouteDiscoveryMode(int mode)
{
    std::lock_guard lock(mMutex);
    mRouteDiscoveryMode = mode;
}

void SimulatedMediaService::setRouteChangeNotificationsEnabled(bool enabled)
{
    std::lock_guard lock(mMutex);
    mRouteChangeNotificationsEnabled = enabled;
}

void SimulatedMediaService::copyPickableRoutes(Executor& queue, std::function<void(std::vector<Value::Dictionary> routes)> completion)
{
    std::vector<Value::Dictionary> routes;
    {
        std::lock_guard lock(mMutex);
        if (mRouteDiscoveryMode != MediaRoutingController::kDiscoveryModeOff)
            for (const MediaRoute& route : mState.availableRoutes) routes.push_back(route.routeDescription);
    }
    queue.execute([routes = std::move(routes), completion = std::move(completion)]() mutable {
        if (completion) completion(std::move(routes));
    });
}

void SimulatedMediaService::pickRoute(const Value::Dictionary& route, const std::optional<std::string>& password, bool suppressPasscodePrompt)
{
    bool takeEffect = false;
    {
        std::lock_guard lock(mMutex);
        mPicks.push_back(Pick{route, password.has_value(), suppressPasscodePrompt});
        takeEffect = mPicksTakeEffect;
    }
    if (takeEffect) setPickedRoute(route);
}

std::string SimulatedMediaService::volumeCategoryForAudioCategory(std::string_view audioCategory) const
{
    return std::string(audioCategory == kAudioVideoCategory ? kMediaVolumeCategory : audioCategory);
}

bool SimulatedMediaService::setVolumeForCategory(float volume, std::string_view category)
{
    bool accepted = false;
    {
        std::lock_guard lock(mMutex);
        accepted = !mRefusesVolume && volume >= 0.0F && volume <= 1.0F;
        mVolumeChanges.push_back(VolumeChange{std::string(category), volume, accepted});
    }
    if (accepted && category == kMediaVolumeCategory) setVolume(volume);
    return accepted;
}

int SimulatedMediaService::routeDiscoveryMode() const
{
    std::lock_guard lock(mMutex);
    return mRouteDiscoveryMode;
}

bool SimulatedMediaService::routeChangeNotificationsEnabled() const
{
    std::lock_guard lock(mMutex);
    return mRouteChangeNotificationsEnabled;
}

std::vector<SimulatedMediaService::Pick> SimulatedMediaService::picks() const
{
    std::lock_guard lock(mMutex);
    return mPicks;
}

std::vector<SimulatedMediaService::VolumeChange> SimulatedMediaService::volumeChanges() const
{
    std::lock_guard lock(mMutex);
    return mVolumeChanges;
}

std::size_t SimulatedMediaService::liveVolumeControllerCount() const
{
    std::lock_guard lock(mMutex);
    return mVolumeControllers.live().size();
}

std::vector<std::string> SimulatedMediaService::routingControllerNames() const
{
    std::lock_guard lock(mMutex);
    return mRoutingControllerNames;
}

std::vector<std::shared_ptr<MediaRoutingController>> SimulatedMediaService::liveRoutingControllers() const
{
    std::lock_guard lock(mMutex);
    auto live = mRoutingControllers.live();
    return {live.begin(), live.end()};
}

std::vector<SimulatedMediaService::RemoteCommand> SimulatedMediaService::remoteCommands() const
{
    std::lock_guard lock(mMutex);
    return mRemoteCommands;
}
