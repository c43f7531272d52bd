/*
 * Exercises a course enrollment controller against a fake student daemon it reaches through a
 * proxy and a socket. The fixture scripts the daemon's answers, start() connects and waits for the
 * first three delegate calls, and each test then posts notices, withholds answers, drops the
 * connection or destroys the controller. Results are read from three places: the events the
 * delegate recorded, the controller's own lists, and the requests the daemon has seen. Everything
 * runs on the main run loop, so nothing arrives until a test pumps it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentController.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentControllerDelegate.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourse.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "support/FakeStudentDaemon.h"

namespace {

// Both identifiers share everything up to the colon and differ only in the last digit, so a lookup
// that compared just the first part would mix the two classes up.
constexpr std::string_view kMath = "6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:7";
constexpr std::string_view kArt = "6F1C4E0A-2B4D-4C59-8D7E-3A2B1C0D9E8F:8";

// Writes each delegate call as one string into a single list, so a test can check the order across
// different callbacks as well as their number.
class Recorder final : public Object, public OVKCourseEnrollmentControllerDelegate {
public:
    void enrollmentControllerDidUpdateCourses(OVKCourseEnrollmentController&) override { events.push_back("courses"); }
    void enrollmentControllerDidUpdateActiveCourses(OVKCourseEnrollmentController&) override { events.push_back("active"); }
    void enrollmentControllerDidUpdateInvitations(OVKCourseEnrollmentController&) override { events.push_back("invitations"); }
    void invitationWithIdentifierDidFail(OVKCourseEnrollmentController&, const std::string& identifier, const std::string& reason) override
    {
        events.push_back("failed " + identifier + ": " + reason);
    }
    std::vector<std::string> events;
};

// Builds a successful answer to a courses fetch. An empty list still yields a result object, one
// with no courses, which is not the same as the empty Value used for a failed fetch.
Value courses(std::vector<std::string_view> identifiers)
{
    auto result = std::make_shared<OVKFetchCoursesResultObject>();
    for (const auto identifier : identifiers) {
        auto course = std::make_shared<OVKCourse>(GVFControlGroupIdentifier::fromString(identifier), false);
        // The name comes from the identifier's last character: kMath ends in 7 and gives "Class
        // 7". An identifier must therefore not be empty, or substr would throw.
        course->courseName = "Class " + std::string(identifier.substr(identifier.size() - 1));
        result->courses.push_back(course);
    }
    return Value(result);
}

// Every invitation gets the same course and instructor name, so only the identifier tells two of
// them apart.
Value invitations(std::vector<std::string_view> identifiers)
{
    auto result = std::make_shared<OVKFetchCourseInvitationsResultObject>();
    for (const auto identifier : identifiers) {
        auto invitation = std::make_shared<OVKCourseInvitation>();
        invitation->courseIdentifier = GVFControlGroupIdentifier::fromString(identifier);
        invitation->courseName = "Math";
        invitation->instructorName = "Ms Lee";
        result->courseInvitations.push_back(invitation);
    }
    return Value(result);
}

class CourseEnrollmentControllerTest : public ::testing::Test {
protected:
    // The answers are in place before start() connects, because the controller fetches as soon as
    // the connection is up. Math is enrolled and active while Art is only invited, so a list
    // filled from the wrong answer shows.
    CourseEnrollmentControllerTest()
    {
        daemon->answerWith(std::string(OVKFetchCoursesRequest::kClassName), courses({kMath}));
        daemon->answerWith(std::string(OVKFetchCourseInvitationsRequest::kClassName), invitations({kArt}));
        auto active = std::make_shared<OVKFetchActiveStudentCourseIdentifiersResultObject>();
        active->activeCourseIdentifiers.push_back(GVFControlGroupIdentifier::fromString(kMath));
        daemon->answerWith(std::string(OVKFetchActiveStudentCourseIdentifiersRequest::kClassName), Value(active));
    }
    // The controller goes before the proxy it was made with, and the loop then runs so that work
    // they left queued is done while the daemon, the recorder and the clock still exist. Members
    // are destroyed only after this body.
    ~CourseEnrollmentControllerTest() override
    {
        controller.reset();
        proxy.reset();
        settle();
    }
    // For checks that something does not happen, where there is no condition to wait for. One idle
    // run may end before a message has crossed the socket and been answered, hence the repeated
    // turns.
    static void settle()
    {
        for (int turn = 0; turn < 20; ++turn) RunLoop::main().runUntilIdle();
    }
    // For checks that something does happen: runs the loop until the predicate holds and gives
    // false if it does not within the limit of 10.
    static bool pump(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }
    void start()
    {
        proxy = OVKStudentDaemonProxy::make(daemon->socketPath());
        // Made before connect(), so the controller is already there when the connection comes up.
        controller = OVKCourseEnrollmentController::make(proxy, recorder);
        proxy->connect();
        // One event for each of the three lists: courses, invitations and active courses. Tests
        // clear or count events from this known state.
        ASSERT_TRUE(pump([&] { return recorder->events.size() == 3; }));
    }
    // Finds the latest request of a class and checks that the daemon still has it open. The
    // reference lets a test send notices through that request or watch its cancelled flag.
    FakeStudentDaemon::Request& open(std::string_view className)
    {
        auto* request = daemon->last(className);
        EXPECT_TRUE(request && request->open) << className;
        return *request;
    }

    // Declared first so that the manual clock is installed before the daemon, proxy and controller
    // are made, and is released after them.
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<FakeStudentDaemon> daemon = FakeStudentDaemon::make();
    std::shared_ptr<OVKStudentDaemonProxy> proxy;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<OVKCourseEnrollmentController> controller;
};

TEST_F(CourseEnrollmentControllerTest, AtConnectItFetchesEveryListAndHoldsTheBrowseAndTheSubscriptionOpen)
{
    start();
    ASSERT_EQ(controller->courses().size(), 1u);
    EXPECT_EQ(controller->courses()[0]->courseIdentifier->stringValue(), kMath);
    EXPECT_TRUE(controller->courseWithIdentifier(kMath));
    EXPECT_FALSE(controller->courseWithIdentifier(kArt));
    ASSERT_EQ(controller->courseInvitations().size(), 1u);
    EXPECT_TRUE(controller->invitationWithCourseIdentifier(*GVFControlGroupIdentifier::fromString(kArt)));
    EXPECT_FALSE(controller->invitationWithCourseIdentifier(*GVFControlGroupIdentifier::fromString(kMath)));
    ASSERT_EQ(controller->activeCourseIdentifiers().size(), 1u);
    // The browse and the subscription stay unanswered on purpose: they are the channels through
    // which later notices come.
    open(OVKBrowseForCourseInvitationsRequest::kClassName);
    open(OVKActiveStudentCoursesSubscriptionRequest::kClassName);
    EXPECT_EQ(daemon->countOf(OVKBrowseForCourseInvitationsRequest::kClassName), 1u);
}

TEST_F(CourseEnrollmentControllerTest, NoticesFetchWhatTheyConcern)
{
    start();
    // Each row pairs a notice with the exact events it must cause, in order. The lambdas call
    // open() when the row runs, not when the table is built, so they use the request that is open
    // at that moment. Being taken in changes two lists, the invitations and then the courses, so
    // that row expects two events.
    const struct {
        const char* name;
        std::function<void()> notice;
        std::vector<std::string> events;
    } cases[] = {
        {"the configuration changed",
         [&] { daemon->postSessionNotification(std::string(OVKCourseEnrollmentController::kConfigurationDidChangeNotificationName)); },
         {"courses"}},
        {"an invitation came or went",
         [&] { daemon->notify(open(OVKBrowseForCourseInvitationsRequest::kClassName), std::string(OVKCourseInvitationsUpdatedNotificationName)); },
         {"invitations"}},
        {"a teacher took the student in",
         [&] { daemon->notify(open(OVKBrowseForCourseInvitationsRequest::kClassName), std::string(OVKCourseInvitationDidSucceedNotificationName)); },
         {"invitations", "courses"}},
        {"a teacher turned the student down",
         [&] {
             // The identifier and reason travel in the notice itself, so the delegate hears of the
             // failure directly and no list is fetched.
             daemon->notify(open(OVKBrowseForCourseInvitationsRequest::kClassName), std::string(OVKCourseInvitationDidFailNotificationName),
                            {{std::string(OVKCourseInvitationIdentifierUserInfoKey), Value(kArt)},
                             {std::string(OVKCourseInvitationLocalizedReasonUserInfoKey), Value("Invalid PIN")}});
         },
         {"failed " + std::string(kArt) + ": Invalid PIN"}},
        {"the active classes changed",
         [&] {
             daemon->notify(open(OVKActiveStudentCoursesSubscriptionRequest::kClassName), std::string(OVKActiveStudentCoursesDidChangeNotificationName));
         },
         {"active"}},
        {"another session notice", [&] { daemon->postSessionNotification("SomethingElse"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        c.notice();
        // A row without events has nothing to wait for, and a wait for size 0 would succeed at
        // once.
        if (!c.events.empty()) {
            ASSERT_TRUE(pump([&] { return recorder->events.size() == c.events.size(); }));
        }
        // Gives a surplus event time to arrive, since the wait above ends as soon as the expected
        // number is there.
        settle();
        EXPECT_EQ(recorder->events, c.events);
    }
}

TEST_F(CourseEnrollmentControllerTest, OnlyTheAnswerToTheLatestFetchIsTaken)
{
    start();
    // From here the fetches stay open until finish() answers them, which lets the test choose the
    // order of the answers.
    daemon->hold(std::string(OVKFetchCoursesRequest::kClassName));
    recorder->events.clear();
    daemon->postSessionNotification(std::string(OVKCourseEnrollmentController::kConfigurationDidChangeNotificationName));
    daemon->postSessionNotification(std::string(OVKCourseEnrollmentController::kConfigurationDidChangeNotificationName));
    // One fetch from start() and one for each of the two notices, so indexes 1 and 2 below are the
    // held ones.
    ASSERT_TRUE(pump([&] { return daemon->countOf(OVKFetchCoursesRequest::kClassName) == 3; }));
    auto fetches = daemon->requestsOf(OVKFetchCoursesRequest::kClassName);
    daemon->finish(*fetches[2], courses({kMath, kArt}));
    ASSERT_TRUE(pump([&] { return recorder->events.size() == 1; }));
    // The older fetch is answered last and with no courses. Were it taken, the list would drop
    // from 2 to 0 and a second "courses" event would follow.
    daemon->finish(*fetches[1], courses({}));
    settle();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"courses"});
    EXPECT_EQ(controller->courses().size(), 2u);
}

TEST_F(CourseEnrollmentControllerTest, AControllerThatGoesCancelsItsBrowseAndSubscription)
{
    start();
    // Both references are taken while the controller lives, because the cancelled flags are read
    // after it is gone.
    auto& browse = open(OVKBrowseForCourseInvitationsRequest::kClassName);
    auto& subscription = open(OVKActiveStudentCoursesSubscriptionRequest::kClassName);
    controller.reset();
    ASSERT_TRUE(pump([&] { return browse.cancelled && subscription.cancelled; }));
    // The proxy outlives the controller and keeps its connection, which also carries the
    // cancellations to the daemon.
    EXPECT_TRUE(proxy->isConnected());
}

TEST_F(CourseEnrollmentControllerTest, AfterTheDaemonCameBackItBrowsesAgain)
{
    start();
    daemon->dropConnections();
    ASSERT_TRUE(pump([&] { return !proxy->isConnected(); }));
    // Cleared only once the connection is down, so the three events awaited below belong to the
    // second connection.
    recorder->events.clear();
    // The reconnect waits on the manual clock, so moving it by the first delay triggers the
    // attempt without real waiting.
    clock->advance(OVKStudentDaemonProxy::kFirstReconnectDelay);
    ASSERT_TRUE(pump([&] { return recorder->events.size() == 3; }));
    // One browse for each connection: the first ended with its connection and has to be sent anew.
    EXPECT_EQ(daemon->countOf(OVKBrowseForCourseInvitationsRequest::kClassName), 2u);
    open(OVKBrowseForCourseInvitationsRequest::kClassName);
    open(OVKActiveStudentCoursesSubscriptionRequest::kClassName);
}

TEST_F(CourseEnrollmentControllerTest, AFailedFetchKeepsWhatWasThere)
{
    start();
    // Replaces the scripted answer after start(), so the first fetch has succeeded and there is a
    // course to keep.
    daemon->answerWith(std::string(OVKFetchCoursesRequest::kClassName), Value(), RLYErrorWithCodeAndUserInfo(403));
    recorder->events.clear();
    daemon->postSessionNotification(std::string(OVKCourseEnrollmentController::kConfigurationDidChangeNotificationName));
    // No event will come to wait for, so the test waits for the request to reach the daemon, 1
    // from start() plus 1 now, and then lets the error travel back.
    ASSERT_TRUE(pump([&] { return daemon->countOf(OVKFetchCoursesRequest::kClassName) == 2; }));
    settle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(controller->courses().size(), 1u);
}

}  // namespace
