#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListFile.h"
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

// A description holding every service field, whose one entry each case spoils.
Value::Dictionary validDescription()
{
    using D = Value::Dictionary;
    return D{
        {"Applications", Value::Array{D{{"BundleIdentifier", "com.example.notes"}, {"DisplayName", "Notes"}}}},
        {"HomeScreen", D{{"FrontmostApplication", "com.example.notes"}, {"ScreenLocked", false}}},
        {"DisplayLayout", D{{"InterfaceOrientation", 1},
                            {"Elements", Value::Array{D{{"LayoutRole", 1}, {"Level", 0}, {"BundleIdentifier", "com.example.notes"}}}}}},
        {"Media", D{{"Volume", 0.5}, {"AvailableRoutes", Value::Array{D{{"RouteDescription", D{}}}}}}},
        {"Accessibility", D{{"SteadyModeActive", false}}},
        {"DeviceInformation", D{{"SerialNumber", "S"}, {"FreeDataCapacity", 1}, {"BatteryLevel", 1.0}}},
        {"Notify", D{{"States", D{{"com.example.a", 1}}}}},
    };
}

Value& at(Value::Dictionary& description, std::string_view section, std::string_view key)
{
    return description.at(std::string(section)).dictionary()->at(std::string(key));
}

Value::Dictionary& entry(Value::Dictionary& description, std::string_view section, std::string_view key)
{
    Value& array = section.empty() ? description.at(std::string(key)) : at(description, section, key);
    return *(*array.array())[0].dictionary();
}

TEST(SimulatedTabletDeviceServicesTests, AnUnusableKeyOfAServiceIsRefusedNamingTheKey)
{
    struct Case {
        std::string keyPath;
        std::function<void(Value::Dictionary&)> spoil;
        std::int64_t code;
    };
    using D = Value::Dictionary&;
    const Case cases[] = {
        {"HomeScreen", [](D d) { d["HomeScreen"] = true; }, SimulatedTablet::kErrorWrongKind},
        {"HomeScreen.ScreenLocked", [](D d) { at(d, "HomeScreen", "ScreenLocked") = 1; }, SimulatedTablet::kErrorWrongKind},
        {"HomeScreen.FrontmostApplication", [](D d) { at(d, "HomeScreen", "FrontmostApplication") = ""; },
         SimulatedTablet::kErrorInvalidValue},
        {"Applications[0].BundleIdentifier", [](D d) { entry(d, "", "Applications").erase("BundleIdentifier"); },
         SimulatedTablet::kErrorMissingKey},
        {"Applications[0].BundleIdentifier", [](D d) { entry(d, "", "Applications")["BundleIdentifier"] = ""; },
         SimulatedTablet::kErrorInvalidValue},
        {"Applications[0].DisplayName", [](D d) { entry(d, "", "Applications")["DisplayName"] = 7; }, SimulatedTablet::kErrorWrongKind},
        {"Applications[0].IconPNG", [](D d) { entry(d, "", "Applications")["IconPNG"] = "png"; }, SimulatedTablet::kErrorWrongKind},
        {"Applications[1].BundleIdentifier",
         [](D d) { d["Applications"].array()->push_back(Value::Dictionary{{"BundleIdentifier", "com.example.notes"}}); },
         SimulatedTablet::kErrorInvalidValue},
        {"DisplayLayout.InterfaceOrientation", [](D d) { at(d, "DisplayLayout", "InterfaceOrientation") = 1.0; },
         SimulatedTablet::kErrorWrongKind},
        {"DisplayLayout.Elements[0]", [](D d) { (*at(d, "DisplayLayout", "Elements").array())[0] = "primary"; },
         SimulatedTablet::kErrorWrongKind},
        {"DisplayLayout.Elements[0].LayoutRole", [](D d) { entry(d, "DisplayLayout", "Elements").erase("LayoutRole"); },
         SimulatedTablet::kErrorMissingKey},
        {"DisplayLayout.Elements[0].Level", [](D d) { entry(d, "DisplayLayout", "Elements")["Level"] = std::int64_t{1} << 40; },
         SimulatedTablet::kErrorInvalidValue},
        {"DisplayLayout.Elements[0].BundleIdentifier", [](D d) { entry(d, "DisplayLayout", "Elements").erase("BundleIdentifier"); },
         SimulatedTablet::kErrorMissingKey},
        {"Media.Volume", [](D d) { at(d, "Media", "Volume") = "loud"; }, SimulatedTablet::kErrorWrongKind},
        {"Media.Volume", [](D d) { at(d, "Media", "Volume") = 1.5; }, SimulatedTablet::kErrorInvalidValue},
        {"Media.PickedRoute", [](D d) { (*d["Media"].dictionary())["PickedRoute"] = "speaker"; }, SimulatedTablet::kErrorWrongKind},
        {"Media.AvailableRoutes[0].RouteDescription", [](D d) { entry(d, "Media", "AvailableRoutes").clear(); },
         SimulatedTablet::kErrorMissingKey},
        {"Media.AvailableRoutes[0].WirelessDisplayRouteDescription",
         [](D d) { entry(d, "Media", "AvailableRoutes")["WirelessDisplayRouteDescription"] = Value::Array{}; },
         SimulatedTablet::kErrorWrongKind},
        {"Accessibility.SteadyModeActive", [](D d) { at(d, "Accessibility", "SteadyModeActive") = "no"; },
         SimulatedTablet::kErrorWrongKind},
        {"DeviceInformation.SerialNumber", [](D d) { at(d, "DeviceInformation", "SerialNumber") = 12; },
         SimulatedTablet::kErrorWrongKind},
        {"DeviceInformation.FreeDataCapacity", [](D d) { at(d, "DeviceInformation", "FreeDataCapacity") = -1; },
         SimulatedTablet::kErrorInvalidValue},
        {"DeviceInformation.BatteryLevel", [](D d) { at(d, "DeviceInformation", "BatteryLevel") = -0.5; },
         SimulatedTablet::kErrorInvalidValue},
        {"Notify.States", [](D d) { at(d, "Notify", "States") = Value::Array{}; }, SimulatedTablet::kErrorWrongKind},
        {"Notify.States.com.example.a", [](D d) { (*at(d, "Notify", "States").dictionary())["com.example.a"] = true; },
         SimulatedTablet::kErrorWrongKind},
        {"Notify.States.com.example.a", [](D d) { (*at(d, "Notify", "States").dictionary())["com.example.a"] = -2; },
         SimulatedTablet::kErrorInvalidValue},
    };
    ASSERT_TRUE(SimulatedTablet::make(validDescription()));
    for (const Case& test : cases) {
        Value::Dictionary description = validDescription();
        test.spoil(description);
        ErrorPtr error;
        EXPECT_EQ(SimulatedTablet::make(description, &error), nullptr) << test.keyPath;
        ASSERT_TRUE(error) << test.keyPath;
        EXPECT_TRUE(error->is(SimulatedTablet::kErrorDomain, test.code)) << test.keyPath << ": " << error->description();
        ASSERT_TRUE(error->userInfoValue(SimulatedTablet::kErrorKeyPathKey)) << test.keyPath;
        EXPECT_EQ(*error->userInfoValue(SimulatedTablet::kErrorKeyPathKey), Value(test.keyPath));
    }

    // From a file, the error names both.
    TemporaryDirectory directory;
    Value::Dictionary description = validDescription();
    at(description, "Media", "Volume") = 2;
    ASSERT_TRUE(PropertyListFile::write(directory / "Tablet.plist", Value(description)));
    ErrorPtr error;
    EXPECT_EQ(SimulatedTablet::loadFromFile(directory / "Tablet.plist", &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The tablet file \"" + (directory / "Tablet.plist").string() +
                                                 "\" cannot be used: \"Media.Volume\" must be from 0 to 1.");
}

// Each test runs in a process of its own, so the shared tablet is made afresh for each.
class SharedTabletDeviceServicesTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LEARNERD_ROOT", (mDirectory / "root").c_str(), 1);
        ::setenv("LEARNERD_RUNTIME_DIR", (mDirectory / "run").c_str(), 1);
        ::unsetenv("LEARNERD_TABLET");
    }

    TemporaryDirectory mDirectory;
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
