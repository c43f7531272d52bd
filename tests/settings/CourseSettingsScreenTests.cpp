/*
 * Drives the settings screen of one class the way a user reaches it: the fixture lets the daemon
 * answer with courses, opens the root screen, taps a class and keeps the controller that was
 * pushed. The tests then compare the screen's text, its cells and the requests the daemon
 * received. The free functions build the users, courses and results that the daemon hands back.
 * Answers and holds have to be set before the step that sends the request, and checks on what
 * arrives later wait with pump, while those on immediate effects come before it.
 */
#include "platform/orvellakit/pane/OVKUserTableViewCell.h"
#include "platform/orvellakit/management/GVFControlGroupRequests.h"
#include "platform/orvellakit/product/OVKUserRequests.h"
#include "platform/ui/list/Specifier.h"
#include "settings/LRNCourseSettingsViewController.h"
#include "settings/LRNTeacherAndClassCell.h"
#include "settings/RootScreenFixture.h"
#include "support/TestPictures.h"

namespace {

using namespace panetest;

// Without an imageIdentifier the user has no picture to fetch, which the picture test uses for
// t-2. A missing name leaves displayName empty, and the screen then shows no student row.
std::shared_ptr<OVKUser> user(std::string identifier, std::optional<std::string> name, std::optional<std::string> imageIdentifier = std::nullopt)
{
    auto made = std::make_shared<OVKUser>();
    made->userIdentifier = std::move(identifier);
    made->displayName = std::move(name);
    made->imageIdentifier = std::move(imageIdentifier);
    return made;
}

std::shared_ptr<OVKCourse> course(std::string_view identifier, std::string name, bool managed, std::shared_ptr<OVKUser> student,
                                  std::vector<std::shared_ptr<OVKUser>> teachers)
{
    auto made = std::make_shared<OVKCourse>(GVFControlGroupIdentifier::fromString(identifier), managed);
    made->courseName = std::move(name);
    made->courseUser = std::move(student);
    // Teachers are keyed by their own identifier, which is dereferenced here, so each one passed
    // in must have it set.
    for (auto& teacher : teachers) made->instructorsByIdentifier.emplace(*teacher->userIdentifier, std::move(teacher));
    return made;
}

Value courses(std::vector<std::shared_ptr<OVKCourse>> list)
{
    auto result = std::make_shared<OVKFetchCoursesResultObject>();
    result->courses = std::move(list);
    return Value(result);
}

// The data is wrapped unchecked, so a test can also send bytes that are no picture.
Value picture(Value::Data data)
{
    auto result = std::make_shared<OVKFetchUserImageResultObject>();
    result->userImageData = std::move(data);
    return Value(result);
}

class CourseScreenTest : public RootScreenTest {
protected:
    // The root lists `list` (a managed device, so the classes are its second section) and opens
    // the class of `row`.
    void openClass(std::vector<std::shared_ptr<OVKCourse>> list, int row = 0)
    {
        answer(1, autoAssist(false), {}, {}, {});
        // Set before open(), so that the class row exists when the tap on section 1 looks for it.
        daemon->answerWith(std::string(OVKFetchCoursesRequest::kClassName), courses(std::move(list)));
        open();
        ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(1, row)));
        detail = std::dynamic_pointer_cast<LRNCourseSettingsViewController>(top());
        ASSERT_TRUE(detail);
        settle();
    }
    // Works only while a NavigationController is the window's root. TheRowsFollowTheClass clears
    // the root between its rounds, so open() has to come before the next call.
    std::shared_ptr<ViewController> top()
    {
        return std::dynamic_pointer_cast<NavigationController>(window->rootViewController())->topViewController();
    }
    // The requests of one class, in the order the daemon lists them. Finished ones stay in the
    // list, so counts and positions cover the whole test, not just what is pending.
    template <class Request>
    std::vector<std::shared_ptr<Request>> sent()
    {
        std::vector<std::shared_ptr<Request>> found;
        for (auto* request : daemon->requestsOf(Request::kClassName)) found.push_back(std::dynamic_pointer_cast<Request>(request->request));
        return found;
    }
    // Gives null when the cell at that place is of another class, so a test also learns from it
    // which kind of cell the row uses.
    template <class Cell>
    std::shared_ptr<Cell> cell(int section, int row)
    {
        text();
        return std::dynamic_pointer_cast<Cell>(detail->tableView()->cellForRowAtIndexPath({section, row}));
    }

    // Set by openClass. It is a strong reference, so it keeps the screen alive after a pop until
    // it is reset.
    std::shared_ptr<LRNCourseSettingsViewController> detail;
};

TEST_F(CourseScreenTest, TheRowsFollowTheClass)
{
    // Two conditions shape the rows: a managed class loses "Remove This Class", and a student
    // without a name loses both the "MY INFORMATION" header and the row under it.
    const struct {
        const char* name;
        bool managed;
        std::optional<std::string> studentName;
        std::string expected;
    } cases[] = {
        {"a class the student joined", false, "Sam Park",
         "screen \"Biology\" back\n"
         "  row \"Biology, Ms Lee\"\n"
         "  row \"Biology, Mr Ode\"\n"
         "  header \"MY INFORMATION\"\n"
         "  row \"Sam Park\"\n"
         "  row \"Remove This Class\"\n"},
        {"a managed class", true, "Sam Park",
         "screen \"Biology\" back\n"
         "  row \"Biology, Ms Lee\"\n"
         "  row \"Biology, Mr Ode\"\n"
         "  header \"MY INFORMATION\"\n"
         "  row \"Sam Park\"\n"},
        {"a student without a display name", false, std::nullopt,
         "screen \"Biology\" back\n"
         "  row \"Biology, Ms Lee\"\n"
         "  row \"Biology, Mr Ode\"\n"
         "  row \"Remove This Class\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The teachers are passed as t-2 then t-1, the reverse of what is expected, so the result
        // cannot come from the order of the arguments.
        openClass({course(kMath, "Biology", c.managed, user("student-1", c.studentName), {user("t-2", "Mr Ode"), user("t-1", "Ms Lee")})});
        EXPECT_EQ(text(), c.expected);
        // Teacher rows follow the identifiers' order; only the leave button highlights.
        EXPECT_EQ(detail->instructorsByIdentifier().front().first, "t-1");
        // Visits every row of every section, so that a row other than leaveButton that highlights
        // is noticed as well.
        const int sections = detail->tableView()->numberOfSections();
        for (int section = 0; section < sections; ++section)
            for (int row = 0; row < detail->tableView()->numberOfRowsInSection(section); ++row)
                EXPECT_EQ(detail->shouldHighlightRowAtIndexPath(*detail->tableView(), {section, row}),
                          detail->specifierAtIndexPath({section, row})->identifier() == "leaveButton");
        // Only with a name is section 1 the student's. Without one, that section would hold the
        // leave button, which is not the cell cast to below.
        if (c.studentName) {
            // The student's row edits only in a class the student joined.
            cell<OVKUserTableViewCell>(1, 0)->beginEditing();
            EXPECT_EQ(detail->presentedViewController() != nullptr, !c.managed);
            if (detail->presentedViewController()) detail->dismissViewController(false);
        }
        // Takes the old screens down before the next round: the window, screen and detail each
        // hold a reference, and settle then lets remaining work finish with none of them in place.
        window->setRootViewController(nullptr);
        screen.reset();
        detail.reset();
        settle();
    }

    // A class the controller does not know: nothing to show.
    answer(1, autoAssist(false), {}, {}, {});
    open();
    // The screen finds its class through the identifier of the row it was opened from. The lists
    // above held only kMath, so a row named kArt leads to no course.
    auto unknown = LRNCourseSettingsViewController::make();
    auto row = Specifier::make("Gone", Specifier::Kind::Link);
    row->setIdentifier(std::string(kArt));
    unknown->setSpecifier(row);
    screen->pushController(unknown, false);
    EXPECT_EQ(text(), "screen \"\" back\n");
    EXPECT_FALSE(unknown->course());
}

TEST_F(CourseScreenTest, PicturesAreFetchedOncePerUserAndKeptWhileTheScreenLives)
{
    // Fetches start as the screen opens, so the hold must come first; it leaves them unanswered
    // until finish is called.
    daemon->hold(std::string(OVKFetchUserImageRequest::kClassName));
    openClass({course(kMath, "Biology", false, user("student-1", "Sam Park", "img-s"), {user("t-1", "Ms Lee", "img-t"), user("t-2", "Mr Ode")})});
    auto fetches = sent<OVKFetchUserImageRequest>();
    // Three users but two fetches, since Mr Ode has no image identifier. The teacher's comes
    // before the student's, and the positions used with finish below depend on that.
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0]->userIdentifier, "t-1");
    EXPECT_EQ(fetches[1]->userIdentifier, "student-1");
    EXPECT_EQ(fetches[0]->courseIdentifier->stringValue(), kMath);

    // Asked again while they are in flight: nothing more is sent.
    detail->loadImagesForAllUsers();
    // Gives a repeated request the chance to be sent, so that the count after it means something.
    settle();
    EXPECT_EQ(sent<OVKFetchUserImageRequest>().size(), 2u);

    // The teacher's picture arrives; the student's fails, is logged, and a later load asks again.
    const auto png = pngPictureOfSize(8, 8);
    daemon->finish(*daemon->requestsOf(OVKFetchUserImageRequest::kClassName)[0], picture(png));
    daemon->finish(*daemon->requestsOf(OVKFetchUserImageRequest::kClassName)[1], Value(), RLYErrorWithCodeAndUserInfo(12));
    // Both fetches leave the in-flight count, the failed one too; otherwise the later load would
    // take the student's as still running and not ask again.
    ASSERT_TRUE(pump([&] { return detail->imageFetchesInFlight() == 0; }));
    EXPECT_EQ(detail->userImageCache().at("t-1"), png);
    // The picture reaches the row's user as well as the cache. Row 0 is t-1, the first in
    // identifier order.
    EXPECT_EQ(cell<LRNTeacherAndClassCell>(0, 0)->teacher()->userImageData, png);
    EXPECT_FALSE(detail->userImageCache().contains("student-1"));
    EXPECT_TRUE(log->contains("Failed to fetch image for user"));
    detail->loadImagesForAllUsers();
    settle();
    // Two earlier fetches plus one: t-1 is served from the cache and t-2 has no picture, so only
    // the student is asked for again.
    EXPECT_EQ(sent<OVKFetchUserImageRequest>().size(), 3u);
    EXPECT_EQ(sent<OVKFetchUserImageRequest>().back()->userIdentifier, "student-1");

    // Data that is no picture counts as none.
    daemon->finish(*daemon->requestsOf(OVKFetchUserImageRequest::kClassName)[2], picture(Value::Data{1, 2, 3}));
    ASSERT_TRUE(pump([&] { return detail->imageFetchesInFlight() == 0; }));
    EXPECT_FALSE(detail->userImageCache().contains("student-1"));
    EXPECT_FALSE(detail->student()->userImageData);
}

TEST_F(CourseScreenTest, AnEditShowsAtOnceAndAFailedOnePutsTheOldNameBack)
{
    openClass({course(kMath, "Biology", false, user("student-1", "Sam Park"), {user("t-1", "Ms Lee")})});
    const auto studentCell = cell<OVKUserTableViewCell>(1, 0);
    ASSERT_TRUE(studentCell);
    // Has a given name but no family name, so the request checks below cover both a set and an
    // unset field.
    auto edited = user("student-1", "Sam P.");
    edited->givenName = "Sam";
    daemon->answerWith(std::string(OVKSetUserPropertiesRequest::kClassName), Value());
    studentCell->finishEditing(edited);
    // Checked before anything waits for the daemon: the new name is in place without its answer.
    EXPECT_EQ(detail->student()->displayName, "Sam P.");
    EXPECT_NE(text().find("  row \"Sam P.\"\n"), std::string::npos) << text();
    ASSERT_TRUE(pump([&] { return daemon->countOf(OVKSetUserPropertiesRequest::kClassName) == 1; }));
    const auto request = sent<OVKSetUserPropertiesRequest>().back();
    EXPECT_EQ(request->courseIdentifier->stringValue(), kMath);
    EXPECT_EQ(request->userIdentifier, "student-1");
    EXPECT_EQ(request->displayName, Value("Sam P."));
    EXPECT_EQ(request->givenName, Value("Sam"));
    // An unset name is sent as an explicit null, whereas the picture, which the edit does not
    // touch, is left out.
    EXPECT_EQ(request->familyName, Value::null());
    EXPECT_FALSE(request->imageData);
    // Waits until the first edit is confirmed, which makes "Sam P." the name that the failing edit
    // has to go back to.
    ASSERT_TRUE(pump([&] { return log->contains("Updated student information for class"); }));

    daemon->answerWith(std::string(OVKSetUserPropertiesRequest::kClassName), Value(), Error::make(std::string(OVKErrorDomain), 12));
    cell<OVKUserTableViewCell>(1, 0)->finishEditing(user("student-1", "Nobody"));
    // The new name is shown first even though this edit is going to fail; it is taken back only
    // when the error arrives.
    EXPECT_NE(text().find("  row \"Nobody\"\n"), std::string::npos);
    // The alert may be presented by either controller, so both are accepted.
    ASSERT_TRUE(pump([&] { return detail->presentedViewController() != nullptr || screen->presentedViewController() != nullptr; }));
    // Back to the last name that was accepted, not to "Sam Park", with which the screen was
    // opened.
    EXPECT_EQ(detail->student()->displayName, "Sam P.");
    EXPECT_NE(text().find("alert \"Error\""), std::string::npos) << text();
    EXPECT_TRUE(log->contains("Failed to set user properties"));
}

TEST_F(CourseScreenTest, RemoveThisClassLeavesAtOnce)
{
    openClass({course(kMath, "Biology", false, user("student-1", "Sam Park"), {user("t-1", "Ms Lee")})});
    // The teachers are section 0 and the student section 1, so the leave button is row 0 of
    // section 2.
    ASSERT_TRUE(perform(ScreenDriver::Action::tapRow(2, 0)));
    // Checked before waiting for the request, so the screen goes back to the root without waiting
    // for the daemon.
    EXPECT_EQ(top(), screen);
    ASSERT_TRUE(pump([&] { return daemon->countOf(GVFLeaveControlGroupRequest::kClassName) == 1; }));
    EXPECT_EQ(sent<GVFLeaveControlGroupRequest>().back()->groupIdentifier->stringValue(), kMath);

    // A screen opened by no row has nothing to leave.
    auto orphan = LRNCourseSettingsViewController::make();
    screen->pushController(orphan, false);
    orphan->leaveCourse();
    settle();
    // Still the one request from the tap above, and the screen stays on top: without a course,
    // leaveCourse neither sends nor pops.
    EXPECT_EQ(daemon->countOf(GVFLeaveControlGroupRequest::kClassName), 1u);
    EXPECT_EQ(top(), orphan);
}

}  // namespace
