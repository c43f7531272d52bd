/*
 * Wires one settings screen to a fake daemon, a settings store in a temporary directory and a
 * window, and supplies the canned results that daemon replies with. The free functions wrap plain
 * test data into result objects; the fixture's constructor registers one reply per request class,
 * and a test may replace them through answer() before it calls open(). After open() has shown the
 * screen and pumped the main run loop until replies are in, tests read the window as text, perform
 * actions on it and look at what the screen presents. The fake daemon acts on that same run loop,
 * so it answers nothing until a test pumps.
 */
#pragma once

// The pane's root screen in a window, against a fake daemon that answers as each test says; time
// is the manual clock's. Shared by the tests of the root screen and of the screens it opens.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentController.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKCourse.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/services/PWConstants.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDriver.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "settings/LRNCourseCell.h"
#include "settings/LRNEnrollmentViewController.h"
#include "settings/OrvellaSettingsViewController.h"
#include "support/FakeStudentDaemon.h"
#include "support/SimulatedTabletRoot.h"
#include "support/TemporaryDirectory.h"

namespace panetest {

// The two identifiers differ only after the colon, so code that compared just the part before it
// would take both courses for one.
constexpr std::string_view kMath = "6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:7";
constexpr std::string_view kArt = "6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:8";
constexpr std::string_view kLock = PWFeatureOrvellaLockDeviceAllowed;
constexpr std::string_view kScreen = PWFeatureOrvellaScreenObservationAllowed;

inline const std::string kAbout =
    "  footer \"Orvella allows teachers to access and control your Tabrix, including opening apps, navigating to websites and document "
    "pages, to assist with classroom learning.\"\n";

// Input to permissionsResult(): `bits` goes into the reply unchanged. `feature` is a view that
// owns nothing, so its text must live until that call has copied it.
struct Permission {
    std::string_view feature;
    std::uint64_t bits;
    bool modifiable;
};

inline Value typeResult(std::uint64_t type)
{
    auto result = std::make_shared<OVKFetchConfigurationTypeResultObject>();
    result->configurationType = type;
    return Value(result);
}

// An absent configuration stays absent in the reply, which is not the same as an empty dictionary:
// std::nullopt and {} let a test tell the two cases apart.
inline Value adHocResult(std::optional<Value::Dictionary> configuration)
{
    auto result = std::make_shared<OVKFetchAdHocConfigurationResultObject>();
    result->configuration = std::move(configuration);
    return Value(result);
}

inline Value permissionsResult(const std::vector<Permission>& permissions)
{
    auto result = std::make_shared<OVKFetchCoursePermissionsResultObject>();
    for (const auto& p : permissions) {
        auto entry = std::make_shared<OVKFeaturePermissionResultObject>();
        entry->permission = p.bits;
        entry->modifiable = p.modifiable;
        result->permissionsByFeature.emplace(std::string(p.feature), entry);
    }
    return Value(result);
}

// Courses keep the order given here, so a test can hand them over unsorted to see what order the
// screen shows.
inline Value coursesResult(const std::vector<std::pair<std::string_view, std::string>>& courses)
{
    auto result = std::make_shared<OVKFetchCoursesResultObject>();
    for (const auto& [identifier, name] : courses) {
        auto course = std::make_shared<OVKCourse>(GVFControlGroupIdentifier::fromString(identifier), false);
        course->courseName = name;
        result->courses.push_back(course);
    }
    return Value(result);
}

// Each invitation carries the same instructor name, so tests that give several can tell them apart
// only by course.
inline Value invitationsResult(const std::vector<std::pair<std::string_view, std::string>>& invitations)
{
    auto result = std::make_shared<OVKFetchCourseInvitationsResultObject>();
    for (const auto& [identifier, name] : invitations) {
        auto invitation = std::make_shared<OVKCourseInvitation>();
        invitation->courseIdentifier = GVFControlGroupIdentifier::fromString(identifier);
        invitation->courseName = name;
        invitation->instructorName = "Ms Lee";
        result->courseInvitations.push_back(invitation);
    }
    return Value(result);
}

inline Value::Dictionary autoAssist(bool enabled) { return {{std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), Value(enabled)}}; }

// The pane's root screen against a daemon that answers as each test says; time is the manual clock's.
class RootScreenTest : public ::testing::Test {
protected:
    // Registers replies before any screen exists, because a request without one stays open and
    // open() would wait for it in vain. The starting state is type 2, auto assist off, two
    // modifiable permissions (1 for kLock, 3 for kScreen), no courses and no invitations.
    RootScreenTest()
    {
        answer(2, autoAssist(false), {{kLock, 1, true}, {kScreen, 3, true}}, {}, {});
        daemon->answerWith(std::string(OVKFetchActiveStudentCourseIdentifiersRequest::kClassName),
                           Value(std::make_shared<OVKFetchActiveStudentCourseIdentifiersResultObject>()));
        // These three requests change something and end with an empty value and no error. A test
        // of a failure registers its own answer over the one here.
        daemon->answerWith(std::string(OVKSetAdHocConfigurationRequest::kClassName), Value());
        daemon->answerWith(std::string(OVKSetCoursePermissionRequest::kClassName), Value());
        daemon->answerWith(std::string(OVKAcceptCourseInvitationRequest::kClassName), Value());
    }
    ~RootScreenTest() override
    {
        // Lets go of the screen while the daemon, clock and defaults still exist, since members
        // are destroyed only after this body. The window's reference goes first, then the
        // fixture's own, and settle() runs what their release has queued.
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }

    // Replaces the five fetch answers together. Only requests that arrive afterwards see the new
    // state; a screen already open keeps what it was told until it fetches again.
    void answer(std::uint64_t type, std::optional<Value::Dictionary> configuration, const std::vector<Permission>& permissions,
                const std::vector<std::pair<std::string_view, std::string>>& courses,
                const std::vector<std::pair<std::string_view, std::string>>& invitations)
    {
        daemon->answerWith(std::string(OVKFetchConfigurationTypeRequest::kClassName), typeResult(type));
        daemon->answerWith(std::string(OVKFetchAdHocConfigurationRequest::kClassName), adHocResult(std::move(configuration)));
        daemon->answerWith(std::string(OVKFetchCoursePermissionsRequest::kClassName), permissionsResult(permissions));
        daemon->answerWith(std::string(OVKFetchCoursesRequest::kClassName), coursesResult(courses));
        daemon->answerWith(std::string(OVKFetchCourseInvitationsRequest::kClassName), invitationsResult(invitations));
    }

    // Opens the pane and waits for the daemon's answers.
    void open(bool connect = true)
    {
        // Without `connect` the proxy gets a path in the temporary directory at which the fixture
        // puts no socket, which gives the screen a daemon it cannot reach.
        screen = OrvellaSettingsViewController::make(OVKStudentDaemonProxy::make(connect ? daemon->socketPath() : directory / "nobody"),
                                                     defaults);
        window->setRootViewController(NavigationController::make(screen));
        ScreenSnapshot::text(*window);
        if (connect) {
            // A failed ASSERT only leaves open(); the test is marked as failed, but its body
            // carries on after the call. Without a connection there is no reply to wait for, so
            // the wait is skipped.
            ASSERT_TRUE(pump([&] { return answered(OVKFetchCoursePermissionsRequest::kClassName, 1) && answered(OVKFetchCourseInvitationsRequest::kClassName, 1); }));
        }
        settle();
    }
    // True once at least `count` requests of the class have come in and none of them is still
    // open. With count 1 and two requests, one of them open, it is false; a cancelled request
    // counts as answered, since it is closed too.
    bool answered(std::string_view className, std::size_t count)
    {
        const auto requests = daemon->requestsOf(className);
        if (requests.size() < count) return false;
        for (const auto* request : requests)
            if (request->open) return false;
        return true;
    }
    static void settle()
    {
        // Work done in one turn can cause more that is not ready when runUntilIdle() returns,
        // hence the repeats. The number of turns is fixed, so a state that has to be reached
        // belongs in pump().
        for (int turn = 0; turn < 20; ++turn) RunLoop::main().runUntilIdle();
    }
    static bool pump(const std::function<bool()>& predicate)
    {
        // The result is taken before settle(), so true means that the predicate held at that
        // moment, even if work run afterwards changes the state again.
        const bool held = RunLoop::main().runUntil(predicate, 10.0);
        settle();
        return held;
    }
    std::string text() { return ScreenSnapshot::text(*window); }
    bool perform(ScreenDriver::Action action) { return ScreenDriver::perform(*window, action); }
    std::shared_ptr<LRNCourseCell> courseCell(int section, int row)
    {
        ScreenSnapshot::text(*window);
        // Null when the cell at that place is of another kind, so a test should check the pointer
        // before it uses it.
        return std::dynamic_pointer_cast<LRNCourseCell>(screen->tableView()->cellForRowAtIndexPath({section, row}));
    }
    std::shared_ptr<AlertController> alert() { return std::dynamic_pointer_cast<AlertController>(screen->presentedViewController()); }
    std::shared_ptr<LRNEnrollmentViewController> sheet()
    {
        // The enrollment screen is presented inside a navigation controller. This looks at the top
        // of its stack only, so the result is null once another screen has been pushed over it.
        const auto navigation = std::dynamic_pointer_cast<NavigationController>(screen->presentedViewController());
        return navigation ? std::dynamic_pointer_cast<LRNEnrollmentViewController>(navigation->topViewController()) : nullptr;
    }

    // Members are built in this order and destroyed in reverse: the tablet root, log sink and
    // clock are in place before the daemon and window are made, and outlast them.
    SimulatedTabletRoot tablet;
    TestLogSink::Installation log = TestLogSink::install();
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    // Must stay above `defaults`, whose initializer reads its path.
    TemporaryDirectory directory;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(directory.path(), "com.quillon.Preferences");
    std::shared_ptr<FakeStudentDaemon> daemon = FakeStudentDaemon::make();
    std::shared_ptr<Window> window = Window::make();
    // Null until open() is called, so the helpers that go through it may only be used after that.
    std::shared_ptr<OrvellaSettingsViewController> screen;
};

}  // namespace panetest
