/*
 * Drives the root settings screen against a simulated daemon and opens its child screens for the
 * join mode and for a class permission by tapping rows, as a user would. Each test first stages
 * the daemon's answers with answer(), then calls open(), then openRow(), because the rows and
 * marks are built from those answers. What the user sees is compared through the text dump of the
 * window, and what leaves the tablet through the requests the daemon has recorded. Sending runs
 * asynchronously, so the tests pump until a request count or a screen change shows up before they
 * read it.
 */
#include "settings/LRNDeviceControlSettingViewController.h"
#include "settings/LRNPermissionsViewController.h"
#include "platform/ui/list/Specifier.h"
#include "settings/RootScreenFixture.h"

namespace {

using namespace panetest;

// The order matters: index 0 belongs to "Always", 1 to "Ask" and 2 to "Never", and the tests pick
// footers by that index.
const std::string kLockFooters[] = {"Teachers are allowed to lock your Tabrix.", "You will be asked next time a teacher wants to lock your Tabrix.",
                                    "Teachers can never lock your Tabrix."};
// Same index order as kLockFooters.
const std::string kScreenFooters[] = {"Teachers are allowed to Projexa and view your screen.",
                                      "You will be asked next time a teacher wants to Projexa or view your screen.",
                                      "Teachers can never Projexa or view your screen."};

class PaneScreensTest : public RootScreenTest {
protected:
    // Opens the row of the root screen with this title.
    void openRow(std::string_view title)
    {
        // Kept for the failure message, so that it shows the screen that was searched.
        const std::string shown = text();
        int section = -1;
        int row = 0;
        // The search does not stop at a hit, so with two rows of the same title the last one is
        // tapped. Without a hit, section stays -1 and the assertion below fails.
        for (int s = 0; s < screen->tableView()->numberOfSections(); ++s) {
            for (int r = 0; r < screen->tableView()->numberOfRowsInSection(s); ++r) {
                const auto specifier = screen->specifierAtIndexPath({s, r});
                if (specifier && specifier->title() == std::string(title)) {
                    section = s;
                    row = r;
                }
            }
        }
        // A fatal assertion leaves only this helper, and the calling test runs on. A test that
        // goes on to use the pushed screen therefore checks top() itself.
        ASSERT_GE(section, 0) << title << " is not on screen:\n" << shown;
        ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(section, row)));
    }
    std::shared_ptr<ViewController> top()
    {
        // Needs a navigation controller as the window's root, so it can't be called between
        // setRootViewController(nullptr) and the next open().
        return std::dynamic_pointer_cast<NavigationController>(window->rootViewController())->topViewController();
    }
    std::shared_ptr<OVKSetAdHocConfigurationRequest> lastJoinModeRequest()
    {
        // Null when the daemon has recorded no such request. Tests wait for countOf() to reach the
        // expected number before they dereference the result.
        auto* request = daemon->last(OVKSetAdHocConfigurationRequest::kClassName);
        return request ? std::dynamic_pointer_cast<OVKSetAdHocConfigurationRequest>(request->request) : nullptr;
    }
    std::shared_ptr<OVKSetCoursePermissionRequest> lastPermissionRequest()
    {
        auto* request = daemon->last(OVKSetCoursePermissionRequest::kClassName);
        return request ? std::dynamic_pointer_cast<OVKSetCoursePermissionRequest>(request->request) : nullptr;
    }
};

TEST_F(PaneScreensTest, TheJoinModeScreenMarksTheRootsModeAndSendsEachTap)
{
    // Both modes are opened from scratch, so the mark and the footer are shown to come from the
    // daemon's answer and not from a default.
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        answer(2, autoAssist(automatic), {}, {}, {});
        open();
        openRow("Join Classes");
        ASSERT_TRUE(std::dynamic_pointer_cast<LRNDeviceControlSettingViewController>(top()));
        EXPECT_EQ(text(), automatic ? "screen \"Join Classes\" back\n"
                                      "  row \"Automatically\" mark\n"
                                      "  row \"Manually\"\n"
                                      "  footer \"Teachers will be able to control your Tabrix, without prompting, when you are in their class.\"\n"
                                    : "screen \"Join Classes\" back\n"
                                      "  row \"Automatically\"\n"
                                      "  row \"Manually\" mark\n"
                                      "  footer \"Classes will need to be joined before teachers can control your Tabrix.\"\n");
        // The window lets go of the old screens and pending work is drained before the next round
        // stages its answers, so nothing from this round can reach the next one.
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }

    // "Manually" from automatic: 0 goes out and the footer follows before the daemon answers.
    answer(2, autoAssist(true), {}, {}, {});
    // With the answer held back, the mark and footer checked right after the tap can only come
    // from the tap itself.
    daemon->hold(std::string(OVKSetAdHocConfigurationRequest::kClassName));
    open();
    openRow("Join Classes");
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 1)));
    EXPECT_NE(text().find("  row \"Manually\" mark\n  footer \"Classes will need to be joined before teachers can control your Tabrix.\"\n"),
              std::string::npos)
        << text();
    // The counts are cumulative over the test: one request for each tap, 1, 2 and then 3.
    ASSERT_TRUE(pump([&] { return daemon->countOf(OVKSetAdHocConfigurationRequest::kClassName) == 1; }));
    EXPECT_EQ(lastJoinModeRequest()->configuration, autoAssist(false));
    // The marked row again: the same value again.
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 1)));
    ASSERT_TRUE(pump([&] { return daemon->countOf(OVKSetAdHocConfigurationRequest::kClassName) == 2; }));
    EXPECT_EQ(lastJoinModeRequest()->configuration, autoAssist(false));
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, 0)));
    ASSERT_TRUE(pump([&] { return daemon->countOf(OVKSetAdHocConfigurationRequest::kClassName) == 3; }));
    EXPECT_EQ(lastJoinModeRequest()->configuration, autoAssist(true));
    ASSERT_TRUE(perform(ScreenDriver::Action::back()));
    EXPECT_NE(text().find("row \"Join Classes\" value \"Automatically\""), std::string::npos) << text();
}

TEST_F(PaneScreensTest, ThePermissionScreenMarksTheReadBackRowWithTheFeaturesFooter)
{
    const struct {
        std::string_view feature;
        const char* row;
        // Bit 0 decides whether the teacher may act at all, and bit 1 turns that into asking. So 1
        // reads "Always" and 3 (both bits) "Ask", while 0 and 2 lack bit 0 and both read "Never".
        std::uint64_t bits;
        const char* marked;
        std::string footer;
    } cases[] = {
        {kLock, "Lock Apps and Device", 1, "Always", kLockFooters[0]},
        {kLock, "Lock Apps and Device", 3, "Ask", kLockFooters[1]},
        {kLock, "Lock Apps and Device", 0, "Never", kLockFooters[2]},
        {kLock, "Lock Apps and Device", 2, "Never", kLockFooters[2]},
        {kScreen, "Projexa and View Screen", 1, "Always", kScreenFooters[0]},
        {kScreen, "Projexa and View Screen", 3, "Ask", kScreenFooters[1]},
        {kScreen, "Projexa and View Screen", 2, "Never", kScreenFooters[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.feature) + " " + std::to_string(c.bits));
        // The true makes the feature modifiable; without it the root has no row to open.
        answer(2, autoAssist(false), {{c.feature, c.bits, true}}, {}, {});
        open();
        openRow(c.row);
        const auto permissions = std::dynamic_pointer_cast<LRNPermissionsViewController>(top());
        ASSERT_TRUE(permissions);
        // Built as the complete text of the screen, so a second mark, an extra row or another
        // order fails too. For bits 3 only the "Ask" line ends in " mark".
        std::string expected = "screen \"" + std::string(c.row) + "\" back\n";
        for (const char* row : {"Always", "Ask", "Never"})
            expected += "  row \"" + std::string(row) + "\"" + (std::string(row) == c.marked ? " mark" : "") + "\n";
        expected += "  footer " + ScreenSnapshot::quoted(c.footer) + "\n";
        EXPECT_EQ(text(), expected);
        window->setRootViewController(nullptr);
        screen.reset();
        settle();
    }
}

TEST_F(PaneScreensTest, TappingAPermissionSendsItsValueAndShowsItAtOnce)
{
    // Starts at 3, which is "Ask", so the first tap on "Never" is a real change.
    answer(2, autoAssist(false), {{kLock, 3, true}}, {}, {});
    daemon->hold(std::string(OVKSetCoursePermissionRequest::kClassName));
    open();
    openRow("Lock Apps and Device");
    // Rows 0, 1 and 2 send 1, 3 and 0. "Never" goes out as 0, although a 2 read back is shown as
    // "Never" as well. The last tap repeats the one before it: tapping the marked row still sends
    // a request.
    const struct {
        int row;
        std::uint64_t sent;
        const char* marked;
        // A reference is enough here, as it binds to the arrays at namespace scope, which outlive
        // the test.
        const std::string& footer;
    } taps[] = {{2, 0, "Never", kLockFooters[2]}, {0, 1, "Always", kLockFooters[0]}, {1, 3, "Ask", kLockFooters[1]}, {1, 3, "Ask", kLockFooters[1]}};
    std::size_t sent = 0;
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.marked);
        ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(0, tap.row)));
        // Checked before pumping, so the mark and footer must have moved within the tap.
        EXPECT_NE(text().find("  row \"" + std::string(tap.marked) + "\" mark\n"), std::string::npos) << text();
        EXPECT_NE(text().find("  footer " + ScreenSnapshot::quoted(tap.footer)), std::string::npos) << text();
        ASSERT_TRUE(pump([&] { return daemon->countOf(OVKSetCoursePermissionRequest::kClassName) == sent + 1; }));
        ++sent;
        EXPECT_EQ(lastPermissionRequest()->feature, std::string(kLock));
        EXPECT_EQ(lastPermissionRequest()->permission, tap.sent);
    }
}

TEST_F(PaneScreensTest, ThePermissionScreenFollowsTheRootsAnswersAndLeavesWhenItsFeatureIsNoLongerModifiable)
{
    answer(2, autoAssist(false), {{kLock, 1, true}, {kScreen, 1, true}}, {}, {});
    open();
    openRow("Projexa and View Screen");
    ASSERT_TRUE(std::dynamic_pointer_cast<LRNPermissionsViewController>(top()));

    // Another answer that keeps it modifiable moves the mark.
    daemon->answerWith(std::string(OVKFetchCoursePermissionsRequest::kClassName), permissionsResult({{kLock, 1, true}, {kScreen, 3, true}}));
    screen->fetchCoursePermissions();
    ASSERT_TRUE(pump([&] { return text().find("  row \"Ask\" mark\n") != std::string::npos; })) << text();
    // The moved mark alone is not enough: the same kind of screen must still be on top, not popped
    // by the refresh.
    EXPECT_TRUE(std::dynamic_pointer_cast<LRNPermissionsViewController>(top()));

    // One in which it is not: the screen goes, and the root shows only the lock.
    daemon->answerWith(std::string(OVKFetchCoursePermissionsRequest::kClassName), permissionsResult({{kLock, 1, true}, {kScreen, 3, false}}));
    screen->fetchCoursePermissions();
    // The root is compared by identity, so the test waits until the permission screen has really
    // left the stack.
    ASSERT_TRUE(pump([&] { return top() == screen; }));
    EXPECT_EQ(text().find("Projexa and View Screen"), std::string::npos) << text();
    EXPECT_NE(text().find("Lock Apps and Device"), std::string::npos);

    // A failed fetch empties the permissions: the lock's screen goes too.
    openRow("Lock Apps and Device");
    ASSERT_TRUE(std::dynamic_pointer_cast<LRNPermissionsViewController>(top()));
    // An empty value together with an error stands for the failed fetch.
    daemon->answerWith(std::string(OVKFetchCoursePermissionsRequest::kClassName), Value(), RLYErrorWithCodeAndUserInfo(403));
    screen->fetchCoursePermissions();
    ASSERT_TRUE(pump([&] { return top() == screen; }));
    // With no permission left, the text that introduces the permission rows must vanish from the
    // root along with them.
    EXPECT_EQ(text().find("ALLOW TEACHER TO"), std::string::npos);
}

}  // namespace
