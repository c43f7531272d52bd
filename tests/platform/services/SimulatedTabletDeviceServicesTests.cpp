#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/AccessibilityService.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/DeviceInformationService.h"
#include "platform/services/DisplayLayoutService.h"
#include "platform/services/HomarchService.h"
#include "platform/services/LockScreenPluginService.h"
#include "platform/services/MediaService.h"
#include "platform/services/NotifyService.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/SimulatedTabletRoot.h"
#include "support/TemporaryDirectory.h"
#include "support/WorkerThread.h"

namespace {

constexpr std::string_view kEveryServiceField = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Applications</key>
  <array>
    <dict>
      <key>BundleIdentifier</key><string>com.example.notes</string>
      <key>DisplayName</key><string>Notes</string>
      <key>IconPNG</key><data>iVBORw==</data>
    </dict>
    <dict><key>BundleIdentifier</key><string>com.example.nameless</string></dict>
  </array>
  <key>HomeScreen</key>
  <dict>
    <key>FrontmostApplication</key><string>com.example.notes</string>
    <key>ScreenLocked</key><true/>
    <key>ScreenBlanked</key><true/>
    <key>LaterKey</key><string>ignored</string>
  </dict>
  <key>DisplayLayout</key>
  <dict>
    <key>InterfaceOrientation</key><integer>4</integer>
    <key>Elements</key>
    <array>
      <dict>
        <key>LayoutRole</key><integer>1</integer>
        <key>BundleIdentifier</key><string>com.example.notes</string>
      </dict>
      <dict>
        <key>LayoutRole</key><integer>2</integer>
        <key>Level</key><integer>1</integer>
        <key>BundleIdentifier</key><string>com.quillon.sitetile</string>
        <key>LayoutIdentifier</key><string>com.quillon.sitetile-42</string>
      </dict>
    </array>
  </dict>
  <key>Media</key>
  <dict>
    <key>Volume</key><real>0.25</real>
    <key>PickedRoute</key><dict><key>RouteUID</key><string>speaker</string></dict>
    <key>AvailableRoutes</key>
    <array>
      <dict>
        <key>RouteDescription</key><dict><key>RouteUID</key><string>tv</string></dict>
        <key>WirelessDisplayRouteDescription</key><dict><key>RouteUID</key><string>tv-mirror</string></dict>
      </dict>
      <dict>
        <key>RouteDescription</key><dict><key>RouteUID</key><string>speaker</string></dict>
      </dict>
    </array>
  </dict>
  <key>Accessibility</key>
  <dict>
    <key>SteadyModeActive</key><true/>
    <key>NarratixRunning</key><true/>
  </dict>
  <key>DeviceInformation</key>
  <dict>
    <key>SerialNumber</key><string></string>
    <key>Model</key><string>Tablet Mini</string>
    <key>SystemName</key><string>Norvos</string>
    <key>SystemVersion</key><string>12.1</string>
    <key>BuildVersion</key><string>12B40</string>
    <key>DeviceName</key><string>Front Row</string>
    <key>FreeDataCapacity</key><integer>1000</integer>
    <key>BatteryLevel</key><integer>0</integer>
    <key>BatteryState</key><integer>1</integer>
  </dict>
  <key>Notify</key>
  <dict>
    <key>States</key>
    <dict>
      <key>com.quillon.basaltd.orientation</key><integer>3</integer>
      <key>com.quillon.basaltd.orientationlock</key><integer>1</integer>
    </dict>
  </dict>
</dict>
</plist>
)";

TEST(SimulatedTabletDeviceServicesTests, EveryServiceStartsFromItsSection)
{
    TemporaryDirectory directory;
    directory.writeFile("Tablet.xml", kEveryServiceField);
    ErrorPtr error;
    auto tablet = SimulatedTablet::loadFromFile(directory / "Tablet.xml", &error);
    ASSERT_TRUE(tablet) << error->localizedDescription();

    const auto& home = *tablet->homarchService();
    EXPECT_EQ(home.applicationDisplayIdentifiers(), (std::vector<std::string>{"com.example.notes", "com.example.nameless"}));
    EXPECT_EQ(home.localizedApplicationNameForDisplayIdentifier("com.example.notes"), "Notes");
    EXPECT_EQ(home.localizedApplicationNameForDisplayIdentifier("com.example.nameless"), std::nullopt);
    EXPECT_EQ(home.iconImagePNGDataForDisplayIdentifier("com.example.notes"), (Value::Data{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(home.frontmostApplicationDisplayIdentifier(), "com.example.notes");
    EXPECT_TRUE(home.isScreenLocked());
    EXPECT_TRUE(tablet->applicationRegistry()->isApplicationInstalled("com.example.nameless"));
    EXPECT_FALSE(tablet->applicationRegistry()->isApplicationInstalled("com.example.camera"));

    const auto& layout = *tablet->displayLayoutService();
    EXPECT_EQ(layout.activeInterfaceOrientation(), 4);
    auto monitor = tablet->displayLayoutService()->makeLayoutMonitor(DisplayLayoutService::kMainDisplay, [](const DisplayLayout&) {});
    EXPECT_EQ(monitor->currentLayout(),
              (DisplayLayout{{{DisplayLayoutElement::kRolePrimary, 0, "com.example.notes", std::nullopt},
                              {DisplayLayoutElement::kRoleSide, 1, "com.quillon.sitetile", "com.quillon.sitetile-42"}}}));

    const auto& media = *tablet->mediaService();
    EXPECT_FLOAT_EQ(tablet->mediaService()->makeVolumeController()->volumeValue(), 0.25F);
    EXPECT_EQ(media.pickedRoute(), (Value::Dictionary{{"RouteUID", "speaker"}}));
    auto routing = tablet->mediaService()->makeRoutingController("routes");
    routing->setDiscoveryMode(MediaRoutingController::kDiscoveryModeDetailed);
    EXPECT_EQ(routing->availableRoutes(),
              (std::vector<MediaRoute>{{{{"RouteUID", "tv"}}, Value::Dictionary{{"RouteUID", "tv-mirror"}}},
                                       {{{"RouteUID", "speaker"}}, std::nullopt}}));

    EXPECT_TRUE(tablet->accessibilityService()->isSteadyModeActive());
    EXPECT_TRUE(tablet->accessibilityService()->isNarratixRunning());

    auto& device = *tablet->deviceInformationService();
    EXPECT_EQ(device.serialNumber(), "");
    EXPECT_EQ(device.model(), "Tablet Mini");
    EXPECT_EQ(device.systemName(), "Norvos");
    EXPECT_EQ(device.systemVersion(), "12.1");
    EXPECT_EQ(device.buildVersion(), "12B40");
    EXPECT_EQ(device.deviceName(), "Front Row");
    EXPECT_EQ(device.freeDataCapacity(), 1000U);
    device.setBatteryMonitoringEnabled(true);
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.0F);
    EXPECT_EQ(device.batteryState(), DeviceInformationService::kBatteryStateUnplugged);

    const auto& notify = *tablet->notifyService();
    EXPECT_EQ(notify.stateForName("com.quillon.basaltd.orientation"), 3U);
    EXPECT_EQ(notify.stateForName("com.quillon.basaltd.orientationlock"), 1U);
    EXPECT_EQ(notify.stateForName(HomarchService::kHasBlankedScreenNotifyName), 1U);
}

class SharedTabletDeviceServicesTests : public ::testing::Test {
protected:
    SimulatedTabletRoot mRoot;
};

TEST_F(SharedTabletDeviceServicesTests, TheBuiltInTabletIsUnlockedAtHalfVolumeInPortraitWithAFewApps)
{
    auto tablet = SimulatedTablet::shared();
    ASSERT_TRUE(tablet);
    EXPECT_EQ(HomarchService::sharedService(), tablet->homarchService());
    EXPECT_EQ(LockScreenPluginService::sharedService(), tablet->lockScreenPluginService());
    EXPECT_EQ(DisplayLayoutService::sharedService(), tablet->displayLayoutService());
    EXPECT_EQ(ApplicationRegistry::sharedRegistry(), tablet->applicationRegistry());
    EXPECT_EQ(MediaService::sharedService(), tablet->mediaService());
    EXPECT_EQ(AccessibilityService::sharedService(), tablet->accessibilityService());
    EXPECT_EQ(DeviceInformationService::sharedService(), tablet->deviceInformationService());
    // The notify names are those of the daemon's root.
    EXPECT_EQ(NotifyService::sharedService(), tablet->notifyService());
    EXPECT_EQ(SimulatedNotifyService::forRoot(DaemonSettings::shared()->root()), tablet->notifyService());

    const auto& home = *tablet->homarchService();
    EXPECT_GE(home.applicationDisplayIdentifiers().size(), 2U);
    for (const auto& identifier : home.applicationDisplayIdentifiers()) {
        EXPECT_TRUE(home.localizedApplicationNameForDisplayIdentifier(identifier)) << identifier;
        EXPECT_TRUE(tablet->applicationRegistry()->isApplicationInstalled(identifier)) << identifier;
    }
    EXPECT_EQ(home.frontmostApplicationDisplayIdentifier(), std::nullopt);
    EXPECT_FALSE(home.isScreenLocked());
    EXPECT_EQ(tablet->notifyService()->stateForName(HomarchService::kHasBlankedScreenNotifyName), 0U);
    EXPECT_EQ(tablet->displayLayoutService()->activeInterfaceOrientation(), DisplayLayoutService::kOrientationPortrait);
    EXPECT_EQ(tablet->notifyService()->stateForName("com.quillon.basaltd.orientation"), 1U);
    EXPECT_FLOAT_EQ(tablet->mediaService()->makeVolumeController()->volumeValue(), 0.5F);
    EXPECT_EQ(tablet->mediaService()->pickedRoute(), std::nullopt);
    EXPECT_FALSE(tablet->accessibilityService()->isSteadyModeActive());
    EXPECT_FALSE(tablet->accessibilityService()->isNarratixRunning());
    EXPECT_FALSE(tablet->deviceInformationService()->serialNumber().empty());
    EXPECT_FALSE(tablet->deviceInformationService()->deviceName().empty());
    EXPECT_TRUE(tablet->lockScreenPluginService()->loadedBundles().empty());
}

TEST_F(SharedTabletDeviceServicesTests, OneExecutorChosenForTheTabletCarriesEveryServicesCallbacks)
{
    WorkerThread worker;
    auto tablet = SimulatedTablet::shared();
    ASSERT_TRUE(tablet);
    tablet->setCallbackExecutor(worker);
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> heard;
    auto hear = [&](std::string what) {
        std::lock_guard lock(mutex);
        heard.emplace_back(std::move(what), std::this_thread::get_id());
    };

    auto monitor = tablet->displayLayoutService()->makeLayoutMonitor(DisplayLayoutService::kMainDisplay,
                                                                      [&](const DisplayLayout&) { hear("layout"); });
    auto observer = tablet->notifyService()->addObserver(std::string(AccessibilityService::kSteadyModeStatusDidChangeNotifyName),
                                                         NotifyService::Delivery::Coalesced, [&](const std::string&) { hear("steady"); });
    auto token = NotificationCenter::defaultCenter()->addObserver(std::string(MediaService::kActiveAudioRouteDidChangeNotification),
                                                                  nullptr, [&](const Notification&) { hear("route"); });
    tablet->displayLayoutService()->setLayout({});
    tablet->accessibilityService()->setSteadyModeActive(true);
    tablet->mediaService()->setPickedRoute(Value::Dictionary{});
    worker.drain();
    RunLoop::main().runUntilIdle();
    NotificationCenter::defaultCenter()->removeObserver(token);
    tablet->notifyService()->removeObserver(observer);
    // The shared tablet outlives the worker.
    tablet->setCallbackExecutor(RunLoop::main());
    const std::vector<std::pair<std::string, std::thread::id>> expected{
        {"layout", worker.id()}, {"steady", worker.id()}, {"route", worker.id()}};
    EXPECT_EQ(heard, expected);
}

} // namespace
