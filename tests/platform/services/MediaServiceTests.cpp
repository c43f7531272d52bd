/*
 * Checks volume, the picked route, route discovery and the route service of the simulated media
 * service. A test changes the media object, lets the executor that carries the callbacks run dry,
 * and then compares what delegates and notification observers recorded. That executor is a worker
 * thread where a test sets one and the main run loop otherwise. Controllers made by one media
 * object share its volume and routes, but each has its own delegate, and routing controllers also
 * have their own discovery mode.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedMediaService.h"
#include "support/WorkerThread.h"

namespace {

// Routes made here differ in their identifier alone, so equal identifiers mean equal routes when
// lists are compared.
Value::Dictionary route(std::string_view identifier)
{
    return Value::Dictionary{{"RouteUID", identifier}, {"RouteType", "Speaker"}};
}

class VolumeDelegate final : public MediaVolumeControllerDelegate {
public:
    void volumeValueDidChange(MediaVolumeController& controller, float volume) override
    {
        std::lock_guard lock(mMutex);
        // The volume is read back from the controller inside the callback, which shows that the
        // new value is in place before the delegate is told, and that a delegate may call the
        // controller from there.
        heard.push_back({&controller, volume, controller.volumeValue(), std::this_thread::get_id()});
    }
    struct Heard {
        MediaVolumeController* controller;
        float volume;
        float readInCall;
        std::thread::id thread;
    };
    // Guards the list while callbacks write it. The test reads the list without the lock, but
    // after draining the worker, when no callback is left running.
    std::mutex mMutex;
    std::vector<Heard> heard;
};

class RoutesDelegate final : public MediaRoutingControllerDelegate {
public:
    void routingControllerAvailableRoutesDidChange(MediaRoutingController& controller) override
    {
        // The call carries no routes, so the delegate reads them from the controller, as they are
        // at that moment.
        heard.push_back({controller.name(), controller.availableRoutes()});
    }
    struct Heard {
        std::string controller;
        std::vector<MediaRoute> routes;
    };
    std::vector<Heard> heard;
};

TEST(MediaServiceTests, VolumeControllersReadTheVolumeAndTellTheirDelegateOfChanges)
{
    WorkerThread worker;
    auto media = std::make_shared<SimulatedMediaService>(SimulatedMediaService::State{});
    media->setCallbackExecutor(worker);
    auto controller = media->makeVolumeController();
    auto silent = media->makeVolumeController();
    auto delegate = std::make_shared<VolumeDelegate>();
    controller->setDelegate(delegate);
    silent->setDelegate(delegate);
    // An empty pointer takes the delegate away again. The controller stays alive and is counted
    // below, but the delegate hears the change once, from the other controller.
    silent->setDelegate({});
    EXPECT_FLOAT_EQ(controller->volumeValue(), 0.5F);
    EXPECT_EQ(media->liveVolumeControllerCount(), 2U);

    media->setVolume(0.25F);
    worker.drain();
    ASSERT_EQ(delegate->heard.size(), 1U);
    EXPECT_EQ(delegate->heard[0].controller, controller.get());
    EXPECT_FLOAT_EQ(delegate->heard[0].volume, 0.25F);
    EXPECT_FLOAT_EQ(delegate->heard[0].readInCall, 0.25F);
    EXPECT_EQ(delegate->heard[0].thread, worker.id());

    // The delegate is held weakly: once it is gone, changes reach nobody.
    silent.reset();
    EXPECT_EQ(media->liveVolumeControllerCount(), 1U);
    std::weak_ptr<VolumeDelegate> gone = delegate;
    // This is the last strong reference. Had the controller or the service kept one, the weak
    // pointer would not expire.
    delegate.reset();
    EXPECT_TRUE(gone.expired());
    media->setVolume(1.0F);
    worker.drain();
    // A controller whose delegate is gone still reads the current volume.
    EXPECT_FLOAT_EQ(controller->volumeValue(), 1.0F);
}

TEST(MediaServiceTests, APickedRouteIsReadAfterItsNotification)
{
    auto media = std::make_shared<SimulatedMediaService>(SimulatedMediaService::State{0.5F, route("speaker"), {}});
    EXPECT_EQ(media->pickedRoute(), route("speaker"));
    std::vector<std::optional<Value::Dictionary>> readOnNotification;
    // The observer refers to local variables, so it is removed through its token before they go;
    // the default centre outlives the test.
    auto token = NotificationCenter::defaultCenter()->addObserver(
        std::string(MediaService::kActiveAudioRouteDidChangeNotification), nullptr,
        [&](const Notification&) { readOnNotification.push_back(media->pickedRoute()); });

    media->setPickedRoute(route("display"));
    media->setPickedRoute(std::nullopt);
    // Both changes are made before the run loop gets a turn, so no notification has been delivered
    // yet.
    EXPECT_TRUE(readOnNotification.empty());
    RunLoop::main().runUntilIdle();
    NotificationCenter::defaultCenter()->removeObserver(token);
    // Each told after its change; the reads see the state as it is when they run.
    EXPECT_EQ(readOnNotification, (std::vector<std::optional<Value::Dictionary>>(2, std::nullopt)));
}

TEST(MediaServiceTests, RoutingControllersDiscoverRoutesOnlyWhileDiscoveryIsOn)
{
    // The first route carries a second description and the other has none, so a comparison of
    // lists covers both forms.
    const std::vector<MediaRoute> routes{{route("tv"), route("tv-mirror")}, {route("speaker"), std::nullopt}};
    auto media = std::make_shared<SimulatedMediaService>(SimulatedMediaService::State{0.5F, std::nullopt, routes});
    auto browsing = media->makeRoutingController("learnerd-routingController");
    auto idle = media->makeRoutingController("idle");
    auto delegate = std::make_shared<RoutesDelegate>();
    browsing->setDelegate(delegate);
    idle->setDelegate(delegate);

    EXPECT_TRUE(browsing->availableRoutes().empty());
    browsing->setDiscoveryMode(MediaRoutingController::kDiscoveryModeDetailed);
    EXPECT_EQ(browsing->discoveryMode(), MediaRoutingController::kDiscoveryModeDetailed);
    EXPECT_EQ(browsing->availableRoutes(), routes);
    // The mode belongs to one controller: turning it on for the browsing one gives the idle one no
    // routes.
    EXPECT_TRUE(idle->availableRoutes().empty());

    const std::vector<MediaRoute> fewer{{route("speaker"), std::nullopt}};
    media->setAvailableRoutes(fewer);
    RunLoop::main().runUntilIdle();
    // Both controllers have this delegate, so a single entry means that the one without discovery
    // kept quiet.
    ASSERT_EQ(delegate->heard.size(), 1U);
    EXPECT_EQ(delegate->heard[0].controller, "learnerd-routingController");
    EXPECT_EQ(delegate->heard[0].routes, fewer);

    idle.reset();
    // Names stay listed after their controller is gone, whereas the list of live controllers loses
    // it as soon as the last reference is dropped.
    EXPECT_EQ(media->routingControllerNames(), (std::vector<std::string>{"learnerd-routingController", "idle"}));
    const auto live = media->liveRoutingControllers();
    ASSERT_EQ(live.size(), 1U);
    EXPECT_EQ(live[0], browsing);
}

TEST(MediaServiceTests, TheRouteServiceHandsOutPickableRoutesRecordsPicksAndPostsOnlyWhileAsked)
{
    WorkerThread worker;
    const std::vector<MediaRoute> routes{{route("tv"), route("tv-mirror")}, {route("speaker"), std::nullopt}};
    auto media = std::make_shared<SimulatedMediaService>(SimulatedMediaService::State{0.5F, std::nullopt, routes});
    media->setCallbackExecutor(worker);
    std::vector<std::string> posted;
    // The observers below run on the worker thread while the list belongs to the test's thread.
    std::mutex postedMutex;
    const auto center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::ObserverToken> tokens;
    for (std::string_view name : {MediaService::kPickableRoutesDidChangeNotification, MediaService::kRouteStatusDidChangeNotification}) {
        tokens.push_back(center->addObserver(std::string(name), nullptr, [&](const Notification& notification) {
            std::lock_guard lock(postedMutex);
            // Name and user info are joined into one string, so a single comparison covers the
            // name, the contents and the order of the posts.
            posted.push_back(notification.name() + " " + Value(notification.userInfo()).description());
        }));
    }
    const auto pickable = [&] {
        // The optional tells a callback that has not run from one that brought an empty list. If
        // it never runs, the stand-by entry returned below matches no expected list.
        std::optional<std::vector<Value::Dictionary>> copied;
        media->copyPickableRoutes(RunLoop::main(), [&](std::vector<Value::Dictionary> copy) { copied = std::move(copy); });
        EXPECT_FALSE(copied) << "never before the call returns";
        // The callback writes to a local variable, so it has to run before this function returns.
        RunLoop::main().runUntilIdle();
        return copied.value_or(std::vector<Value::Dictionary>{Value::Dictionary{{"not", "delivered"}}});
    };

    // Off at first: no routes, no posts.
    EXPECT_EQ(media->defaultRouteType(), SimulatedMediaService::kDefaultRouteType);
    EXPECT_TRUE(pickable().empty());
    media->setAvailableRoutes(routes);
    media->postRouteStatus(route("tv"), 1);
    worker.drain();
    // The routes were set and a status was posted while nobody had asked for notifications, so
    // nothing may arrive, not even later.
    EXPECT_TRUE(posted.empty());

    media->setRouteDiscoveryMode(MediaRoutingController::kDiscoveryModeDetailed);
    media->setRouteChangeNotificationsEnabled(true);
    // The list is made of each route's first description; the second one of the TV route is not
    // offered as a route of its own.
    EXPECT_EQ(pickable(), (std::vector<Value::Dictionary>{route("tv"), route("speaker")}));
    media->setAvailableRoutes({routes[1]});
    media->postRouteStatus(route("speaker"), 3);
    worker.drain();
    {
        std::lock_guard lock(postedMutex);
        // The change of routes comes with empty user info, so observers have to ask for the list.
        // The status post carries the route and its number, kept as a 64-bit integer.
        EXPECT_EQ(posted, (std::vector<std::string>{
                              std::string(MediaService::kPickableRoutesDidChangeNotification) + " {}",
                              std::string(MediaService::kRouteStatusDidChangeNotification) + " " +
                                  Value(Value::Dictionary{{std::string(MediaService::kRouteStatusRouteDescriptionKey), route("speaker")},
                                                          {std::string(MediaService::kRouteStatusKey), std::int64_t{3}}})
                                      .description()}));
    }

    // A pick keeps whether it had a password, never the password; it takes effect unless told not to.
    media->pickRoute(route("speaker"), std::string("hunter2"), true);
    EXPECT_EQ(media->pickedRoute(), route("speaker"));
    media->setPicksTakeEffect(false);
    media->pickRoute(route("tv"), std::nullopt, false);
    EXPECT_EQ(media->pickedRoute(), route("speaker"));
    // Both picks are recorded in order, including the one that left the picked route alone.
    EXPECT_EQ(media->picks(), (std::vector<SimulatedMediaService::Pick>{{route("speaker"), true, true}, {route("tv"), false, false}}));

    // Volume by category: audio and video playback is the media volume.
    const std::string mediaCategory = media->volumeCategoryForAudioCategory(MediaService::kAudioVideoCategory);
    EXPECT_EQ(mediaCategory, SimulatedMediaService::kMediaVolumeCategory);
    EXPECT_TRUE(media->setVolumeForCategory(0.2F, mediaCategory));
    // 1.2 lies above the top of the range and is refused, leaving the volume at 0.2.
    EXPECT_FALSE(media->setVolumeForCategory(1.2F, mediaCategory));
    EXPECT_TRUE(media->setVolumeForCategory(0.9F, media->volumeCategoryForAudioCategory("Ringtone")));
    media->setRefusesVolume(true);
    EXPECT_FALSE(media->setVolumeForCategory(0.4F, mediaCategory));
    // Of 0.2, 1.2, 0.9 and 0.4 just the first counts here: the second is out of range, the third
    // belongs to another category and the last is refused. A controller made now reads that value
    // at once.
    EXPECT_FLOAT_EQ(media->makeVolumeController()->volumeValue(), 0.2F) << "only the media category moves the media volume";
    // The log keeps attempts, so the two refused calls are in it along with the two accepted ones.
    EXPECT_EQ(media->volumeChanges().size(), 4U);
    for (const auto& token : tokens) center->removeObserver(token);
}

} // namespace
