#include "daemon/core/LRNDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "daemon/device/LRNOpenApplicationMonitor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/UUID.h"
#include "support/WorkerThread.h"

namespace {

const std::string kLockStateName(HomarchService::kLockStateNotifyName);
const std::string kBlankedScreenName(HomarchService::kHasBlankedScreenNotifyName);
const std::string kOrientationName(LRNDevice::kDeviceOrientationNotifyName);
const std::string kOrientationLockName(LRNDevice::kOrientationLockNotifyName);
const std::string kPasscodeChangedName(PWProfileConnection::kPasscodeChangedNotifyName);
const std::vector<std::string> kRegisteredNames = {kLockStateName, kBlankedScreenName, kOrientationName, kOrientationLockName,
                                                   kPasscodeChangedName};
const std::vector<std::string> kObservedNames = {std::string(DeviceInformationService::kDeviceNameDidChangeNotifyName),
                                                 std::string(HomarchService::kDisplayIdentifiersChangedNotifyName),
                                                 std::string(AccessibilityService::kSteadyModeStatusDidChangeNotifyName),
                                                 std::string(HomarchService::kFrontmostApplicationChangedNotifyName)};

Value::Dictionary route(std::string_view identifier)
{
    return Value::Dictionary{{"RouteUID", identifier}};
}

class DeviceTest : public CoreTest {
protected:
    static SimulatedTablet& tablet() { return *SimulatedTablet::shared(); }
    static SimulatedNotifyService& notify() { return *tablet().notifyService(); }
    static const std::shared_ptr<LRNDevice>& device()
    {
        static const std::shared_ptr<LRNDevice> device = LRNDevice::currentDevice();
        return device;
    }
    static const Value& property(std::string_view key) { return device()->observableProperties().get(key); }

    // Records every change the device tells, with the thread it was told on.
    void record()
    {
        recording = device()->observableProperties().observeAll(ObservableProperties::Options::New,
                                                                [this](std::string_view key, const Value& value) {
                                                                    changes.push_back({std::string(key), value});
                                                                    threads.push_back(std::this_thread::get_id());
                                                                });
    }
    int changeCount(std::string_view key) const
    {
        return static_cast<int>(std::count_if(changes.begin(), changes.end(), [&](const auto& change) { return change.first == key; }));
    }

    static std::size_t count(const std::vector<std::string>& names, const std::string& name)
    {
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
    // How many times each name the device watches is registered or observed.
    static void expectWatched(std::size_t times)
    {
        for (const std::string& name : kRegisteredNames) EXPECT_EQ(count(notify().registeredNames(), name), times) << name;
        for (const std::string& name : kObservedNames) EXPECT_EQ(count(notify().observedNames(), name), times) << name;
        EXPECT_EQ(tablet().deviceInformationService()->isBatteryMonitoringEnabled(), times > 0);
        EXPECT_EQ(tablet().displayLayoutService()->activeLayoutMonitorCount(), times);
        EXPECT_EQ(tablet().displayLayoutService()->orientationHandlerCount(), times);
        EXPECT_EQ(device()->openApplicationMonitor() != nullptr, times > 0);
    }

    static void postLock(std::optional<std::string> passcode)
    {
        Value::Dictionary userInfo;
        if (passcode) userInfo.emplace(LRNLockLongRunningOperationPasscodeKey, *passcode);
        NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidLockNotification), nullptr,
                                                  std::move(userInfo));
    }
    static void postUnlock()
    {
        NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidUnlockNotification));
    }

    ObservableProperties::ObservationToken recording;
    std::vector<std::pair<std::string, Value>> changes;
    std::vector<std::thread::id> threads;
};

TEST_F(DeviceTest, TwoStartsRegisterOnceAndTwoStopsUnregisterOnce)
{
    device()->startObservingChanges();
    device()->startObservingChanges();
    runMainLoop();
    expectWatched(1);
    EXPECT_EQ(tablet().mediaService()->liveVolumeControllerCount(), 1U);

    device()->stopObservingChanges();
    expectWatched(1);
    tablet().deviceInformationService()->setBatteryLevel(0.25F);
    runMainLoop();
    EXPECT_EQ(property(OVKDevice::kBatteryLevelKey), Value(0.25));

    device()->stopObservingChanges();
    expectWatched(0);
    // Nothing is heard any more, and the last values stay.
    record();
    tablet().deviceInformationService()->setDeviceName("Renamed");
    tablet().homarchService()->setScreenLocked(true);
    tablet().mediaService()->setVolume(0.75F);
    postLock("1234");
    runMainLoop();
    for (const auto& [key, value] : changes) ADD_FAILURE() << key << " told " << value;
    EXPECT_EQ(property(OVKDevice::kLockStateKey), Value(LRNDevice::kLockStateUnlocked));
    EXPECT_EQ(property(OVKDevice::kPrimaryOpenApplicationKey), Value());

    // A stop too many does nothing; the next start registers everything anew, once. The
    // teacher's lock, which no source could tell again, was followed all the while.
    device()->stopObservingChanges();
    device()->startObservingChanges();
    runMainLoop();
    expectWatched(1);
    EXPECT_EQ(tablet().mediaService()->liveVolumeControllerCount(), 1U);
    EXPECT_EQ(property(OVKDevice::kNameKey), Value("Renamed"));
    EXPECT_EQ(property(OVKDevice::kLockStateKey), Value(LRNDevice::kLockStateLockedByInstructor));
    EXPECT_EQ(device()->managementLockPasscode(), "1234");

    // Its end, too, is not lost while nobody observes.
    device()->stopObservingChanges();
    postUnlock();
    runMainLoop();
    device()->startObservingChanges();
    runMainLoop();
    EXPECT_EQ(property(OVKDevice::kLockStateKey), Value(LRNDevice::kLockStateScreenLocked));
    EXPECT_EQ(device()->managementLockPasscode(), std::nullopt);
    device()->stopObservingChanges();
}

TEST_F(DeviceTest, ACallbackThatCrossesTheLastStopChangesNothing)
{
    WorkerThread worker;
    tablet().setCallbackExecutor(worker);
    device()->startObservingChanges();
    worker.drain();
    runMainLoop();
    const Value level = property(OVKDevice::kBatteryLevelKey);

    tablet().deviceInformationService()->setBatteryLevel(0.125F);
    tablet().mediaService()->setPickedRoute(route("speaker"));
    // Both are on their way to the main thread when observation ends.
    worker.drain();
    device()->stopObservingChanges();
    record();
    runMainLoop();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(property(OVKDevice::kBatteryLevelKey), level);
    tablet().setCallbackExecutor(RunLoop::main());
}

TEST_F(DeviceTest, LockStateFollowsTheScreenAndTheTeachersLock)
{
    device()->startObservingChanges();
    runMainLoop();
    EXPECT_EQ(device()->lockState(), LRNDevice::kLockStateUnlocked);
    record();

    struct Step {
        const char* event;
        std::function<void()> act;
        std::int64_t lockState;
        std::optional<std::string> passcode;
        int lockStateChanges;
    };
    auto& homarch = *tablet().homarchService();
    const std::vector<Step> steps = {
        {"screen locked", [&] { homarch.setScreenLocked(true); }, 2, std::nullopt, 1},
        {"did-lock with a passcode", [] { postLock("1234"); }, 3, "1234", 1},
        {"lock state told again", [&] { homarch.announceLockState(); }, 3, "1234", 0},
        {"did-unlock", [] { postUnlock(); }, 2, std::nullopt, 1},
        {"screen unlocked", [&] { homarch.setScreenLocked(false); }, 1, std::nullopt, 1},
        {"screen unlocked again", [&] { homarch.setScreenLocked(false); }, 1, std::nullopt, 0},
        {"did-lock without a passcode while unlocked", [] { postLock(std::nullopt); }, 1, std::nullopt, 0},
        {"screen locked by the teacher's lock", [&] { homarch.setScreenLocked(true); }, 3, std::nullopt, 1},
        {"did-unlock", [] { postUnlock(); }, 2, std::nullopt, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        changes.clear();
        step.act();
        runMainLoop();
        EXPECT_EQ(device()->lockState(), step.lockState);
        EXPECT_EQ(device()->managementLockPasscode(), step.passcode);
        EXPECT_EQ(changeCount(OVKDevice::kLockStateKey), step.lockStateChanges);
    }
    device()->stopObservingChanges();
}

TEST_F(DeviceTest, PasscodeIsNotPublished)
{
    device()->startObservingChanges();
    tablet().homarchService()->setScreenLocked(true);
    postLock("1234");
    runMainLoop();
    ASSERT_EQ(device()->managementLockPasscode(), "1234");
    EXPECT_FALSE(OVKDevice::isPropertyKey(OVKDevice::kManagementLockPasscodeKey));
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kManagementLockPasscodeKey), std::nullopt);
    EXPECT_EQ(device()->valueForPropertyKey(LRNDevice::kOpenApplicationMonitorKey), std::nullopt);
    for (std::string_view key : OVKDevice::allPropertyKeys()) EXPECT_NE(device()->valueForPropertyKey(key), Value("1234")) << key;
    device()->stopObservingChanges();
}

struct SerialCase {
    const char* serialNumber;
    bool identifierIsUUID;
    const char* expectedSerialNumber;
    friend void PrintTo(const SerialCase& serial, std::ostream* stream) { *stream << '"' << serial.serialNumber << '"'; }
};

class DeviceIdentityTest : public DeviceTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(DeviceIdentityTest, IdentifierAndSerialNumberComeFromTheSerialNumber)
{
    Value::Dictionary description = SimulatedTablet::builtInDescription();
    (*description["DeviceInformation"].dictionary())["SerialNumber"] = GetParam().serialNumber;
    (*description["DeviceInformation"].dictionary())["Model"] = "Tablet 7";
    const auto path = root.path() / "tablet.plist";
    ASSERT_TRUE(PropertyListFile::write(path, Value(description)));
    ::setenv("LEARNERD_TABLET", path.c_str(), 1);

    EXPECT_EQ(device()->identifier().empty(), false);
    EXPECT_EQ(UUID::fromString(device()->identifier()).has_value(), GetParam().identifierIsUUID);
    if (!GetParam().identifierIsUUID) {
        EXPECT_EQ(device()->identifier(), GetParam().serialNumber);
    }
    EXPECT_EQ(property(OVKDevice::kSerialNumberKey), Value(GetParam().expectedSerialNumber));
    EXPECT_EQ(property(OVKDevice::kPlatformKey), Value(1));
    EXPECT_EQ(property(OVKDevice::kModelKey), Value("Tablet 7"));
    // The same device all along.
    EXPECT_EQ(LRNDevice::currentDevice()->identifier(), device()->identifier());
}

INSTANTIATE_TEST_SUITE_P(Serials, DeviceIdentityTest,
                         ::testing::Values(SerialCase{"", true, "Unknown"}, SerialCase{"F17ABC", false, "F17ABC"}),
                         [](const auto& info) { return info.param.identifierIsUUID ? "Empty" : "Given"; });

TEST_F(DeviceTest, SupervisionIsToldOnlyWhenItChanges)
{
    auto& profile = *tablet().profileConnection();
    EXPECT_FALSE(device()->isSupervised());
    record();
    profile.setSupervised(true);
    profile.postNotification(PWProfileConnection::kCloudConfigurationChangedNotification);
    runMainLoop();
    EXPECT_TRUE(device()->isSupervised());
    EXPECT_EQ(changeCount(OVKDevice::kSupervisedKey), 1);
}

TEST_F(DeviceTest, AllowListStatesOneAndFourMeanAppLocked)
{
    device()->startObservingChanges();
    runMainLoop();
    auto& profile = *tablet().profileConnection();
    for (int state : {1, 0, 2, 3, 4, 5}) {
        SCOPED_TRACE(state);
        profile.setAppAllowListState(state);
        runMainLoop();
        const bool locked = state == 1 || state == 4;
        EXPECT_EQ(device()->isAppLocked(), locked);
        EXPECT_TRUE(log->contains(locked ? "appLocked = 1" : "appLocked = 0"));
    }

    // Steady Mode starting or ending makes the device read the state again.
    record();
    tablet().accessibilityService()->setSteadyModeActive(true);
    runMainLoop();
    EXPECT_EQ(changeCount(OVKDevice::kAppLockedKey), 1);
    device()->stopObservingChanges();
}

TEST_F(DeviceTest, RouteBrowseLastsThreeSecondsAfterTheLastCall)
{
    auto& media = *tablet().mediaService();
    media.setAvailableRoutes({MediaRoute{route("speaker"), std::nullopt}, MediaRoute{route("screen"), route("screen-mirror")}});
    EXPECT_EQ(property(OVKDevice::kAvailableProjexaRoutesKey), Value());

    device()->browseForPickableProjexaRoutes();
    const Value routes(Value::Array{route("speaker"), route("screen"), route("screen-mirror")});
    EXPECT_EQ(property(OVKDevice::kAvailableProjexaRoutesKey), routes);
    ASSERT_EQ(media.routingControllerNames().size(), 1U);
    EXPECT_TRUE(media.routingControllerNames()[0].ends_with("-routingController"));
    ASSERT_EQ(media.liveRoutingControllers().size(), 1U);
    EXPECT_EQ(media.liveRoutingControllers()[0]->discoveryMode(), MediaRoutingController::kDiscoveryModeDetailed);

    clock->advance(2.0);
    device()->browseForPickableProjexaRoutes();
    media.setAvailableRoutes({MediaRoute{route("speaker"), std::nullopt}});
    clock->advance(2.9);
    EXPECT_EQ(media.routingControllerNames().size(), 1U);
    EXPECT_EQ(property(OVKDevice::kAvailableProjexaRoutesKey), Value(Value::Array{route("speaker")}));

    clock->advance(0.1);
    EXPECT_EQ(property(OVKDevice::kAvailableProjexaRoutesKey), Value());
    EXPECT_TRUE(media.liveRoutingControllers().empty());

    // A later browse is a new one.
    device()->browseForPickableProjexaRoutes();
    EXPECT_EQ(media.routingControllerNames().size(), 2U);
    clock->advance(3.0);
    EXPECT_EQ(property(OVKDevice::kAvailableProjexaRoutesKey), Value());
}

TEST_F(DeviceTest, NotifyStatesGiveScreenAndOrientation)
{
    notify().setStateForName(kOrientationName, 3);
    notify().setStateForName(kBlankedScreenName, 1);
    notify().setStateForName(kOrientationLockName, 0);
    device()->startObservingChanges();
    runMainLoop();
    EXPECT_EQ(property(OVKDevice::kDeviceOrientationKey), Value(3));
    EXPECT_EQ(property(OVKDevice::kScreenStateKey), Value(0));
    EXPECT_EQ(property(OVKDevice::kOrientationLockedKey), Value(false));

    struct Case {
        std::uint64_t state;
        bool unreadable;
        bool locked;
    };
    for (const Case& orientationLock : {Case{1, false, true}, Case{0, false, false}, Case{0, true, true}}) {
        SCOPED_TRACE(orientationLock.state);
        notify().setStateUnreadable(kOrientationLockName, orientationLock.unreadable);
        notify().setStateForName(kOrientationLockName, orientationLock.state);
        notify().simulatePost(kOrientationLockName);
        runMainLoop();
        EXPECT_EQ(property(OVKDevice::kOrientationLockedKey), Value(orientationLock.locked));
    }

    tablet().homarchService()->setScreenBlanked(false);
    runMainLoop();
    EXPECT_EQ(property(OVKDevice::kScreenStateKey), Value(1));
    device()->stopObservingChanges();
}

TEST_F(DeviceTest, FailedRegistrationLeavesItsPropertyAlone)
{
    notify().setRegistrationFails(kOrientationName, true);
    notify().setStateForName(kOrientationName, 3);
    device()->startObservingChanges();
    notify().simulatePost(kOrientationName);
    runMainLoop();
    EXPECT_EQ(property(OVKDevice::kDeviceOrientationKey), Value(0));
    EXPECT_EQ(count(notify().registeredNames(), kOrientationName), 0U);
    device()->stopObservingChanges();
    EXPECT_TRUE(notify().registeredNames().empty());
}

TEST_F(DeviceTest, OpenApplicationsAreTheMonitorsWhileObserving)
{
    tablet().displayLayoutService()->setLayout(
        DisplayLayout{{{DisplayLayoutElement::kRolePrimary, 0, "com.quillon.notes", std::nullopt}}});
    record();
    device()->startObservingChanges();
    runMainLoop();
    EXPECT_EQ(device()->primaryOpenApplication(), "com.quillon.notes");
    EXPECT_EQ(device()->secondaryOpenApplication(), std::nullopt);
    EXPECT_EQ(changeCount(OVKDevice::kPrimaryOpenApplicationKey), 1);

    changes.clear();
    tablet().displayLayoutService()->setLayout(DisplayLayout{{{DisplayLayoutElement::kRolePrimary, 0, "com.quillon.notes", std::nullopt},
                                                              {DisplayLayoutElement::kRoleSide, 1, "com.quillon.browser", std::nullopt}}});
    runMainLoop();
    EXPECT_EQ(device()->secondaryOpenApplication(), "com.quillon.browser");
    EXPECT_EQ(changeCount(OVKDevice::kPrimaryOpenApplicationKey), 0);
    EXPECT_EQ(changeCount(OVKDevice::kSecondaryOpenApplicationKey), 1);

    changes.clear();
    device()->stopObservingChanges();
    EXPECT_EQ(device()->primaryOpenApplication(), std::nullopt);
    EXPECT_EQ(device()->secondaryOpenApplication(), std::nullopt);
    EXPECT_EQ(changeCount(OVKDevice::kPrimaryOpenApplicationKey), 1);
    EXPECT_EQ(changeCount(OVKDevice::kSecondaryOpenApplicationKey), 1);
}

TEST_F(DeviceTest, PublishedPropertiesAreReadByName)
{
    tablet().deviceInformationService()->setFreeDataCapacity(123456789);
    record();
    device()->startObservingChanges();
    runMainLoop();
    for (std::string_view key : OVKDevice::allPropertyKeys())
        EXPECT_TRUE(device()->valueForPropertyKey(key).has_value()) << key;
    EXPECT_EQ(device()->valueForPropertyKey("noSuchProperty"), std::nullopt);
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kAvailableBytesKey), Value(123456789));
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kNameKey), Value("Student's Tablet"));
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kInstalledApplicationsKey),
              Value(Value::Array{"com.quillon.notes", "com.quillon.browser", "com.quillon.camera", "com.quillon.books"}));
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kVolumeKey), Value(0.5));
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kChargingStateKey), Value(3));

    // Free space is read afresh each time and never told.
    tablet().deviceInformationService()->setFreeDataCapacity(42);
    EXPECT_EQ(device()->valueForPropertyKey(OVKDevice::kAvailableBytesKey), Value(42));
    EXPECT_EQ(changeCount(OVKDevice::kAvailableBytesKey), 0);
    device()->stopObservingChanges();
}

TEST_F(DeviceTest, CallbacksFromAnotherThreadLandOnTheMainThread)
{
    WorkerThread worker;
    tablet().setCallbackExecutor(worker);
    device()->startObservingChanges();
    device()->browseForPickableProjexaRoutes();
    worker.drain();
    runMainLoop();
    record();

    tablet().mediaService()->setVolume(0.25F);
    tablet().mediaService()->setPickedRoute(route("speaker"));
    tablet().mediaService()->setAvailableRoutes({MediaRoute{route("speaker"), std::nullopt}});
    tablet().deviceInformationService()->setBatteryLevel(0.5F);
    tablet().deviceInformationService()->setBatteryState(DeviceInformationService::kBatteryStateCharging);
    tablet().deviceInformationService()->setDeviceName("Renamed");
    tablet().displayLayoutService()->setInterfaceOrientation(3);
    tablet().displayLayoutService()->setLayout(
        DisplayLayout{{{DisplayLayoutElement::kRolePrimary, 0, "com.quillon.camera", std::nullopt}}});
    std::thread([] { tablet().profileConnection()->setAppAllowListState(4); }).join();
    worker.drain();
    // The worker only handed the calls on.
    EXPECT_TRUE(changes.empty());

    runMainLoop();
    EXPECT_EQ(property(OVKDevice::kVolumeKey), Value(0.25));
    EXPECT_EQ(property(OVKDevice::kActiveProjexaRouteKey), Value(route("speaker")));
    EXPECT_EQ(property(OVKDevice::kAvailableProjexaRoutesKey), Value(Value::Array{route("speaker")}));
    EXPECT_EQ(property(OVKDevice::kBatteryLevelKey), Value(0.5));
    EXPECT_EQ(property(OVKDevice::kChargingStateKey), Value(static_cast<int>(DeviceInformationService::kBatteryStateCharging)));
    EXPECT_EQ(property(OVKDevice::kNameKey), Value("Renamed"));
    EXPECT_EQ(property(OVKDevice::kInterfaceOrientationKey), Value(3));
    EXPECT_EQ(device()->primaryOpenApplication(), "com.quillon.camera");
    EXPECT_TRUE(device()->isAppLocked());
    for (std::thread::id thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());

    device()->stopObservingChanges();
    clock->advance(LRNDevice::kProjexaBrowseDuration);
    tablet().setCallbackExecutor(RunLoop::main());
}

}  // namespace
