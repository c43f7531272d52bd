/*
 * Drives the settings pane in the same process as the daemon it talks to and compares whole
 * screens as text. A test stores classes and join settings through the configuration manager,
 * opens the pane on the daemon's socket path, then taps rows through the screen driver or calls
 * the controller directly. Daemon and pane share one main loop and a manual clock, so timed work
 * moves only when a test advances that clock. The tests that show a class enroll it before opening
 * the pane, and the window is emptied before the fixture goes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentController.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/services/PWConstants.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/Window.h"
#include "settings/OrvellaSettingsViewController.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/SharedDaemon.h"

namespace {

const std::string kOrganization = "2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809";

std::string key(std::string_view name) { return std::string(name); }

// The settings pane's root screen against the daemon of this process over its real socket, on
// the manual clock.
class SettingsPaneTest : public CoreTest {
protected:
    SettingsPaneTest() { shareddaemon::browseOnLoopback(); }
    void SetUp() override
    {
        // A fatal failure inside the helper would only leave the helper; the wrapper stops SetUp
        // too, before it goes on without a daemon.
        ASSERT_NO_FATAL_FAILURE(shareddaemon::start(daemon));
        manager = LRNConfigurationManager::sharedManager();
        // No join mode is stored here, which is the state the root screen is expected to show as
        // "Manually".
        ASSERT_TRUE(manager->setAdHocConfiguration({{key(kOVKAdHocConfigurationEnabledKey), Value(true)},
                                                    {key(kOVKAdHocConfigurationStudentIdentifierKey), Value("student-1")}}));
        settle();
    }
    void TearDown() override
    {
        // The window lets go of its controllers before the fixture drops its own reference, so
        // settle() can still run whatever closing the pane leaves on the loop.
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }
    void settle()
    {
        // The first turns finish work that is already due and let it set timers, the one second
        // fires those timers, and the second turns carry their results across the socket. Several
        // turns are needed because both ends of the connection live on this loop.
        for (int turn = 0; turn < 10; ++turn) runMainLoop();
        clock->advance(1.0);
        for (int turn = 0; turn < 10; ++turn) runMainLoop();
    }
    // The number goes into the group identifier and both user identifiers, so classes with
    // different numbers stay distinct: 3 gives "teacher-3" and "student-1/3" in the same
    // organization.
    void enroll(std::uint32_t number, std::string name)
    {
        auto teacher = std::make_shared<OVKUser>();
        teacher->userIdentifier = "teacher-" + std::to_string(number);
        teacher->displayName = "Ms Lee";
        auto student = std::make_shared<OVKUser>();
        student->userIdentifier = "student-1/" + std::to_string(number);
        student->displayName = "Sam Park";
        auto record = LRNControlGroupEnrollmentRecord::make(GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), number), std::move(name),
                                                            std::nullopt, {{*teacher->userIdentifier, teacher}}, LRNControlGroupEnrollmentRecord::PersistentIDs{}, student, false, false,
                                                            false);
        ErrorPtr error;
        ASSERT_TRUE(manager->upsertEnrollmentRecord(*record, &error)) << (error ? error->description() : "");
        settle();
    }
    void open()
    {
        screen = OrvellaSettingsViewController::make(OVKStudentDaemonProxy::make(DaemonSettings::shared()->socketPath()), paneDefaults);
        window->setRootViewController(NavigationController::make(screen));
        // The text is dropped; the call matters only for what drawing the window sets going before
        // the wait.
        ScreenSnapshot::text(*window);
        // Permissions and join settings are two separate answers, and a snapshot taken before both
        // are in could lack rows or values.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->permissionsByFeature() && screen->adHocConfiguration(); }, 10.0))
            << text();
        settle();
    }
    std::string text() { return ScreenSnapshot::text(*window); }

    // The pane's preferences get a store of their own under the test's root, apart from the
    // standard defaults.
    std::shared_ptr<UserDefaults> paneDefaults = std::make_shared<UserDefaults>(root.path(), "com.quillon.Preferences");
    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<LRNConfigurationManager> manager;
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<OrvellaSettingsViewController> screen;
};

TEST_F(SettingsPaneTest, TheRootScreenShowsTheDaemonsClassesJoinModeAndPermissions)
{
    enroll(3, "Biology");
    open();
    // This part must read the same before and after the permission change. Sections count from 0:
    // the opening footer is 0, the classes 1, the join mode 2 and the permissions 3, so tapRow(3,
    // 0) below is "Lock Apps and Device".
    const std::string about =
        "screen \"Orvella\"\n"
        "  footer \"Orvella allows teachers to access and control your Tabrix, including opening apps, navigating to websites and document "
        "pages, to assist with classroom learning.\"\n"
        "  header \"CLASSES\"\n"
        "  row \"Biology\" accessory info\n"
        "  row \"Join Classes\" value \"Manually\" accessory disclosure\n"
        "  footer \"You will be prompted to join class before a teacher can control your Tabrix.\"\n"
        "  header \"ALLOW TEACHER TO\"\n";
    EXPECT_EQ(text(), about +
                          "  row \"Lock Apps and Device\" value \"Never\" accessory disclosure\n"
                          "  row \"Projexa and View Screen\" value \"Never\" accessory disclosure\n");

    // "Always" for the lock on its screen: the daemon stores it, says the permissions changed, and
    // the root reads them back a second later.
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::tapRow(3, 0)));
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::tapRow(0, 0)));
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::back()));
    const auto fetched = [&] { return screen->permissionsForFeature(PWFeatureOrvellaLockDeviceAllowed); };
    ASSERT_TRUE(RunLoop::main().runUntil([&] { runMainLoop(); return fetched() == 1; }, 10.0));
    // Three more seconds take the root past its delayed read, so an old value coming back from the
    // daemon would show up in the checks below.
    for (int second = 0; second < 3; ++second) settle();
    EXPECT_EQ(fetched(), 1u);
    EXPECT_EQ(text(), about +
                          "  row \"Lock Apps and Device\" value \"Always\" accessory disclosure\n"
                          "  row \"Projexa and View Screen\" value \"Never\" accessory disclosure\n");
}

TEST_F(SettingsPaneTest, AClassRowOpensTheClassWithItsTeacherAndTheStudent)
{
    enroll(3, "Biology");
    open();
    ASSERT_TRUE(ScreenDriver::perform(*window, ScreenDriver::Action::tapRow(1, 0)));
    settle();
    // Teacher and student names come from the enrollment record; the join settings stored in SetUp
    // hold only an identifier, so "Sam Park" can't come from there.
    EXPECT_EQ(text(), "screen \"Biology\" back\n"
                      "  row \"Biology, Ms Lee\"\n"
                      "  header \"MY INFORMATION\"\n"
                      "  row \"Sam Park\"\n"
                      "  row \"Remove This Class\"\n");
}

TEST_F(SettingsPaneTest, AJoinModeChangeReachesTheDaemonWithoutTouchingTheRest)
{
    open();
    screen->setAutoAssistEnabled(true);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            const auto stored = manager->adHocConfiguration();
            // The empty iterator only gives both branches one type. The return line tests `stored`
            // first, so it is never compared.
            const auto found = stored ? stored->find(kOVKAdHocConfigurationAutoAssistEnabledKey) : Value::Dictionary::const_iterator();
            return stored && found != stored->end() && found->second == Value(true);
        },
        10.0));
    // SetUp stored this identifier. A change that replaced the whole dictionary, and didn't merge
    // one key into it, would lose it.
    EXPECT_EQ(manager->adHocConfiguration()->at(key(kOVKAdHocConfigurationStudentIdentifierKey)), Value("student-1"));
    EXPECT_NE(text().find("row \"Join Classes\" value \"Automatically\""), std::string::npos) << text();
}

}  // namespace
