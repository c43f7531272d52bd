#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/device/LRNOpenApplicationMonitor.h"
#include "platform/foundation/RunLoop.h"
#include "support/WorkerThread.h"

namespace {

using Key = std::string_view;
constexpr Key kPrimary = LRNOpenApplicationMonitor::kPrimaryOpenBundleIDKey;
constexpr Key kSecondary = LRNOpenApplicationMonitor::kSecondaryOpenBundleIDKey;

DisplayLayoutElement primary(std::string bundleIdentifier, std::optional<std::string> layoutIdentifier = std::nullopt)
{
    return {DisplayLayoutElement::kRolePrimary, 0, std::move(bundleIdentifier), std::move(layoutIdentifier)};
}

DisplayLayoutElement side(std::string bundleIdentifier, int level)
{
    return {DisplayLayoutElement::kRoleSide, level, std::move(bundleIdentifier), std::nullopt};
}

// What happens to the tablet in one step, and what the monitor shows afterwards.
struct Step {
    std::optional<DisplayLayout> layout;  // set last, when given
    // Given: the home screen reports this application in front (or none) before the layout.
    std::optional<std::optional<std::string>> frontmost;
    bool screenLocked = false;
    bool loginScreen = false;
    std::string expectedPrimary;
    std::optional<std::string> expectedSecondary;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    friend void PrintTo(const Scenario& scenario, std::ostream* stream) { *stream << scenario.name; }
};

const std::string kNotes = "com.quillon.notes";
const std::string kBrowser = "com.quillon.browser";
const std::string kCamera = "com.quillon.camera";
const std::string kTile = "com.quillon.sitetile-abc";
const std::string kHomarch(LRNOpenApplicationMonitor::kHomarchBundleIdentifier);
const std::string kSiteTile(LRNOpenApplicationMonitor::kSiteTileBundleIdentifier);
const std::string kLoginUI(LRNOpenApplicationMonitor::kLoginUIBundleIdentifier);
// The home screen reports no application in front.
const std::optional<std::optional<std::string>> kNoFrontmost(std::in_place, std::nullopt);

const std::vector<Scenario> kScenarios = {
    {"LoginScreenWhateverTheLayout",
     {{DisplayLayout{{primary(kNotes), side(kBrowser, 1)}}, kCamera, false, true, kLoginUI, std::nullopt}}},
    {"NoPrimaryAndNoFrontmostIsTheHomeScreen",
     {{DisplayLayout{{primary(kNotes)}}, {}, false, false, kNotes, std::nullopt},
      {DisplayLayout{}, kNoFrontmost, false, false, kHomarch, std::nullopt}}},
    {"NoPrimaryTakesTheFrontmost", {{DisplayLayout{}, kCamera, false, false, kCamera, std::nullopt}}},
    {"WebTileNamedByItsLayoutIdentifier",
     {{DisplayLayout{{primary(kSiteTile, kTile)}}, {}, false, false, kTile, std::nullopt},
      {DisplayLayout{{primary(kNotes, "com.quillon.other-layout")}}, {}, false, false, kNotes, std::nullopt}}},
    {"WebTileKeptWhenTheHomeScreenNamesItsHost",
     {{DisplayLayout{{primary(kSiteTile, kTile)}}, {}, false, false, kTile, std::nullopt},
      {DisplayLayout{}, kSiteTile, false, false, kTile, std::nullopt},
      {DisplayLayout{}, kCamera, false, false, kCamera, std::nullopt},
      {DisplayLayout{}, kSiteTile, false, false, kSiteTile, std::nullopt}}},
    {"SideLevelTwoIsThePrimary",
     {{DisplayLayout{{primary(kNotes), side(kBrowser, 2)}}, {}, false, false, kBrowser, std::nullopt}}},
    {"SideLevelOneIsTheSecondary",
     {{DisplayLayout{{primary(kNotes), side(kBrowser, 1)}}, {}, false, false, kNotes, kBrowser},
      {DisplayLayout{{primary(kNotes), side(kBrowser, 1)}}, {}, false, false, kNotes, kBrowser},
      {DisplayLayout{{primary(kNotes)}}, {}, false, false, kNotes, std::nullopt}}},
    {"SideOfAnotherLevelIsTheSecondary",
     {{DisplayLayout{{side(kBrowser, 0), primary(kNotes), side(kCamera, 1)}}, {}, false, false, kNotes, kBrowser}}},
    {"SplitViewFrozenWhileLocked",
     {{DisplayLayout{{primary(kNotes), side(kBrowser, 1)}}, {}, false, false, kNotes, kBrowser},
      {DisplayLayout{{primary(kCamera)}}, {}, true, false, kCamera, kBrowser},
      {DisplayLayout{{primary(kCamera), side(kNotes, 2)}}, {}, true, false, kCamera, kBrowser},
      {DisplayLayout{{primary(kCamera)}}, {}, false, false, kCamera, std::nullopt}}},
    {"LockedWithoutSplitViewFollowsTheLayout",
     {{DisplayLayout{{primary(kNotes)}}, {}, true, false, kNotes, std::nullopt},
      {DisplayLayout{{primary(kNotes), side(kBrowser, 1)}}, {}, true, false, kNotes, kBrowser},
      {DisplayLayout{{primary(kNotes)}}, {}, true, false, kNotes, kBrowser}}},
};

class OpenApplicationMonitorTest : public CoreTest {
protected:
    static SimulatedTablet& tablet() { return *SimulatedTablet::shared(); }

    // Counts the change notifications of each property and where they were delivered.
    void observe(const LRNOpenApplicationMonitor& monitor)
    {
        for (Key key : {kPrimary, kSecondary}) {
            tokens.push_back(monitor.observableProperties().observe(
                std::string(key), ObservableProperties::Options::New, [this](std::string_view changed, const Value&) {
                    ++notifications[std::string(changed)];
                    threads.push_back(std::this_thread::get_id());
                }));
        }
    }

    // Runs one event and checks that each property told its observers once exactly when it changed.
    void runEvent(const LRNOpenApplicationMonitor& monitor, const std::function<void()>& event)
    {
        const std::string primaryBefore = monitor.primaryOpenBundleID();
        const std::optional<std::string> secondaryBefore = monitor.secondaryOpenBundleID();
        notifications.clear();
        event();
        runMainLoop();
        EXPECT_EQ(notifications[std::string(kPrimary)], primaryBefore != monitor.primaryOpenBundleID() ? 1 : 0);
        EXPECT_EQ(notifications[std::string(kSecondary)], secondaryBefore != monitor.secondaryOpenBundleID() ? 1 : 0);
    }

    std::vector<ObservableProperties::ObservationToken> tokens;
    std::map<std::string, int> notifications;
    std::vector<std::thread::id> threads;
};

class OpenApplicationMonitorLayoutTest : public OpenApplicationMonitorTest,
                                         public ::testing::WithParamInterface<Scenario> {};

TEST_P(OpenApplicationMonitorLayoutTest, ShowsTheLayoutsApplications)
{
    auto monitor = LRNOpenApplicationMonitor::make();
    EXPECT_EQ(monitor->primaryOpenBundleID(), kHomarch);
    EXPECT_EQ(monitor->secondaryOpenBundleID(), std::nullopt);
    observe(*monitor);

    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        auto users = tablet().userManager()->state();
        users.multiUser = users.sharedMultiUser = users.currentUserIsLoginUser = step.loginScreen;
        tablet().userManager()->setState(users);
        tablet().homarchService()->setScreenLocked(step.screenLocked);
        if (step.frontmost)
            runEvent(*monitor, [&] { tablet().homarchService()->setFrontmostApplication(*step.frontmost); });
        if (step.layout) runEvent(*monitor, [&] { tablet().displayLayoutService()->setLayout(*step.layout); });
        EXPECT_EQ(monitor->primaryOpenBundleID(), step.expectedPrimary);
        EXPECT_EQ(monitor->secondaryOpenBundleID(), step.expectedSecondary);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OpenApplicationMonitorLayoutTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return info.param.name; });

TEST_F(OpenApplicationMonitorTest, CallbacksFromAnotherThreadUpdateOnTheMainThread)
{
    WorkerThread worker;
    tablet().setCallbackExecutor(worker);
    auto monitor = LRNOpenApplicationMonitor::make();
    observe(*monitor);

    tablet().displayLayoutService()->setLayout(DisplayLayout{{primary(kNotes), side(kBrowser, 1)}});
    tablet().homarchService()->setFrontmostApplication(kCamera);
    worker.drain();
    // The worker only handed the calls on: nothing has changed before the main thread runs them.
    EXPECT_EQ(monitor->primaryOpenBundleID(), kHomarch);
    EXPECT_TRUE(notifications.empty());

    runMainLoop();
    EXPECT_EQ(monitor->primaryOpenBundleID(), kNotes);
    EXPECT_EQ(monitor->secondaryOpenBundleID(), kBrowser);
    EXPECT_EQ(notifications[std::string(kPrimary)], 1);
    EXPECT_EQ(notifications[std::string(kSecondary)], 1);
    for (std::thread::id thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());

    monitor.reset();
    tablet().setCallbackExecutor(RunLoop::main());
}

TEST_F(OpenApplicationMonitorTest, ReleaseStopsWatching)
{
    const std::string frontmostName(HomarchService::kFrontmostApplicationChangedNotifyName);
    auto countObservers = [&] {
        auto names = tablet().notifyService()->observedNames();
        return std::count(names.begin(), names.end(), frontmostName);
    };
    auto monitor = LRNOpenApplicationMonitor::make();
    EXPECT_EQ(tablet().displayLayoutService()->activeLayoutMonitorCount(), 1U);
    EXPECT_EQ(countObservers(), 1);

    // A change already on its way when the monitor goes finds nobody.
    tablet().displayLayoutService()->setLayout(DisplayLayout{{primary(kNotes)}});
    std::weak_ptr<LRNOpenApplicationMonitor> weakMonitor = monitor;
    monitor.reset();
    EXPECT_TRUE(weakMonitor.expired());
    EXPECT_EQ(tablet().displayLayoutService()->activeLayoutMonitorCount(), 0U);
    EXPECT_EQ(countObservers(), 0);
    runMainLoop();
}

}  // namespace
