/*
 * Follows a course invitation between a teacher, the daemon and a settings pane, from its arrival
 * to joining, refusal, cancellation or replacement. The teacher's invite operation stays open
 * while the student decides: accept() travels from the pane through the daemon and reaches the
 * teacher as a notification, and answerInvitation() sends the verdict back. What the pane and the
 * teacher hear is collected over a whole test, so checks look at the last entry or count from a
 * known position. SetUp has to bring up the daemon, the pane's browsing and then the teacher, in
 * that order. Waiting turns the main loop, while the daemon's own delays pass when a test moves
 * the clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNInvitationSessionManager.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/FileSizeLimit.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestTeacher.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/SharedDaemon.h"

namespace {

std::string key(std::string_view name)
{
    return std::string(name);
}

using Notifications = std::vector<std::pair<std::string, Value::Dictionary>>;

// Looks through everything heard since the test began, so a match stays a match. To prove that
// something was heard again, a test has to compare the last entry or the size.
bool contains(const Notifications& notifications, std::string_view name)
{
    for (const auto& [heard, userInfo] : notifications)
        if (heard == name) return true;
    return false;
}

// An unconfigured tablet with the student's ad-hoc details ready (not yet in use), browsing on
// loopback for invitations because the settings pane (a local client) browses; a teacher on
// loopback advertises an invitation session for its class, and the daemon has dialled it.
class InvitationTest : public CoreTest {
protected:
    static constexpr std::string_view kLoopback = "127.0.0.1";

    void SetUp() override
    {
        shareddaemon::browseOnLoopback();
        manager = LRNConfigurationManager::sharedManager();
        // Written with an identity of its own, which invitation sessions are shown; off until an acceptance.
        ASSERT_TRUE(manager->setAdHocConfiguration(
            {{key(kOVKAdHocConfigurationEnabledKey), false},
             {key(kOVKAdHocConfigurationDefaultStudentInformationKey),
              Value::Dictionary{{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")}}}}));
        // The identity exists although the configuration is still switched off, and the invitation
        // session needs it before any acceptance.
        ASSERT_TRUE(manager->adHocIdentity());
        // A fatal failure inside a helper returns from that helper alone. The wrapper ends SetUp
        // as well, before the daemon pointer is used.
        ASSERT_NO_FATAL_FAILURE(shareddaemon::start(daemon));
        invitations = daemon->invitationSessionManager();
        // Taken before the pane connects, so the pane's own transaction counts on top: with no
        // teacher session left, the expected number is this one plus 1.
        baselineTransactions = LMQTransaction::openCount();
        // The listed classes are what a fetched result is made of: the result, its invitations,
        // and the class identifiers and certificates inside them.
        pane = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface), {},
                                          {std::string(OVKFetchCourseInvitationsResultObject::kClassName), "OVKCourseInvitation",
                                           "GVFControlGroupIdentifier", "Certificate"});
        ASSERT_TRUE(pane->connect());
        // Not waited for, because this request has to stay open: the daemon looks for invitations
        // on the pane's behalf for as long as it browses.
        browse = send(std::make_shared<OVKBrowseForCourseInvitationsRequest>(), false);
        // Both conditions have to hold before the teacher starts to advertise; browsing alone does
        // not mean that invitation sessions are allowed.
        ASSERT_TRUE(runUntil([&] { return daemon->sessionBrowser()->isBrowsing() && daemon->sessionBrowser()->allowInvitationSessions(); }));
        teacher = makeTeacher();
        ASSERT_TRUE(teacher->waitUntilConnected());
        // The teacher's view of the connection is not enough. The tests rely on the daemon having
        // registered the address too, which may happen a little later.
        ASSERT_TRUE(runUntil([&] { return invitations->isIPAddressConnected(std::string(kLoopback)); }));
    }
    // The pane's handler writes to heardByPane, which is declared last and so destroyed first.
    // Ending the session and turning the loop here lets the last callbacks run while the fixture
    // is still whole.
    void TearDown() override
    {
        pane->invalidate();
        runMainLoop();
    }

    std::shared_ptr<TestTeacher> makeTeacher()
    {
        TestTeacher::Options options;
        // The same authority issues this identity and supplies the anchor in invitation(). That
        // match is what makes the daemon accept the teacher as the sender.
        options.identity = authority.issue("leader: Mr Fox");
        // The session identifier joins the class and the address, so two teachers made here count
        // as the same class at the same address.
        options.userInfo = {{key(OVKTaskClientSessionIdentifierUserInfoKey), course->stringValue() + "@127.0.0.1"}};
        auto made = TestTeacher::make(std::move(options));
        // The port is asked of the running daemon, so a teacher can be made only after the daemon
        // has started.
        made->startAdvertising(daemon->sessionBrowser()->beaconPort());
        return made;
    }

    std::shared_ptr<OVKCourseInvitation> invitation(std::string courseName = "Chemistry") const
    {
        auto made = std::make_shared<OVKCourseInvitation>();
        made->courseIdentifier = course;
        made->courseName = std::move(courseName);
        made->instructorName = "Mr Fox";
        made->anchorCertificates = {authority.certificate()};
        return made;
    }

    // From the pane; back once it has ended or, with `waitForEnd` false, has had a moment.
    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request, bool waitForEnd = true)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        // Installed before the operation is queued so that no early notification is lost. All
        // requests report to the one list, whichever of them brought the notification.
        operation->setNotificationHandler([this](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
            heardByPane.emplace_back(name, userInfo);
        });
        pane->enqueueOperation(operation);
        // If the time runs out the test is marked as failed, but the unfinished operation is still
        // returned; callers that depend on the end check isFinished() themselves.
        if (waitForEnd)
            EXPECT_TRUE(runUntil([&] { return operation->isFinished(); }));
        else
            RunLoop::main().runUntil([] { return false; }, 0.2);
        return operation;
    }
    // The pane names the student: the ad-hoc configuration's default counts only once it is on.
    std::shared_ptr<RLYTaskClientOperation> accept(std::optional<std::string> pin,
                                                   std::optional<Value::Dictionary> information = Value::Dictionary{
                                                       {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")}},
                                                   bool waitForEnd = true)
    {
        // Without a pin the daemon asks the student through an alert, and the request stays open
        // until that is answered. Such a call needs waitForEnd false, or it would wait for an
        // answer that the test has not given yet.
        auto request = std::make_shared<OVKAcceptCourseInvitationRequest>();
        request->courseIdentifier = course;
        request->pin = std::move(pin);
        request->studentInformation = std::move(information);
        return send(request, waitForEnd);
    }
    std::vector<std::shared_ptr<const OVKCourseInvitation>> fetched()
    {
        auto fetch = send(std::make_shared<OVKFetchCourseInvitationsRequest>());
        auto result = fetch->resultObject().objectAs<OVKFetchCourseInvitationsResultObject>();
        EXPECT_TRUE(result) << (fetch->error() ? fetch->error()->description() : "");
        // An empty list can mean that there is no invitation or that the fetch failed; the EXPECT
        // above marks the second case as a failure.
        return result ? result->courseInvitations : std::vector<std::shared_ptr<const OVKCourseInvitation>>{};
    }
    // The invitation is live and the pane has heard so.
    std::shared_ptr<RLYTaskClientOperation> invite(std::string courseName = "Chemistry")
    {
        // The size is taken before inviting, so notifications from earlier in the test cannot end
        // the wait. Any new notification does end it, so this suits invitations that are expected
        // to be shown, not refused ones.
        const std::size_t before = heardByPane.size();
        auto operation = teacher->invite(invitation(std::move(courseName)));
        EXPECT_TRUE(runUntil([&] { return heardByPane.size() > before; }));
        return operation;
    }
    // The student's latest acceptance as the teacher heard it.
    const Value::Dictionary& lastAcceptance(std::size_t count)
    {
        // The count starts at 1 and covers the whole test: lastAcceptance(2) waits for a second
        // notification and reads index 1.
        EXPECT_TRUE(runUntil([&] { return teacher->invitationNotifications().size() >= count; }));
        // Static because a reference is returned: a local dictionary would be gone by the time the
        // caller reads it.
        static const Value::Dictionary none;
        if (teacher->invitationNotifications().size() < count) return none;
        const auto& [name, userInfo] = teacher->invitationNotifications()[count - 1];
        EXPECT_EQ(name, OVKInviteToCourseDidAcceptNotificationName);
        return userInfo;
    }
    static std::optional<std::string> pinOf(const Value::Dictionary& acceptance)
    {
        auto found = acceptance.find(key(OVKInviteToCoursePinUserInfoKey));
        if (found == acceptance.end() || !found->second.string()) return std::nullopt;
        return *found->second.string();
    }
    // Looks through two levels, the student's information and the name in it. A missing key or a
    // value of another type at either level gives no name, which then compares unequal to an
    // expected one.
    static std::optional<std::string> studentNameOf(const Value::Dictionary& acceptance)
    {
        auto found = acceptance.find(key(OVKInviteToCourseStudentInformationUserInfoKey));
        if (found == acceptance.end() || !found->second.dictionary()) return std::nullopt;
        auto name = found->second.dictionary()->find(key(kOVKAdHocConfigurationStudentDisplayNameKey));
        if (name == found->second.dictionary()->end() || !name->second.string()) return std::nullopt;
        return *name->second.string();
    }
    static std::int64_t counted(std::string_view counter)
    {
        const auto counts = OVKUsageStatistics::counts();
        // A counter that was never raised has no entry and reads as 0, so a test can expect 0
        // without it having been created.
        auto found = counts.find(counter);
        return found == counts.end() ? 0 : found->second;
    }
    // Returns false if the condition still does not hold when the limit of 10.0 is reached, which
    // callers turn into a failure.
    static bool runUntil(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }
    // The condition never holds, so the full 0.3 is used up. This is for checking that something
    // does not happen, where there is no event to wait for.
    static void pump() { RunLoop::main().runUntil([] { return false; }, 0.3); }
    // Moves the clock a second at a time until the student's side has ended the teacher's session.
    void advanceUntilEnded(const TestTeacher& ended)
    {
        // Small steps with a turn of the loop between them let a timer act, and start another,
        // before time moves on. The loop gives up after ten steps without failing, so callers
        // check the result afterwards.
        for (int seconds = 0; seconds < 10 && !ended.invalidationError(); ++seconds) {
            clock->advance(1.0);
            pump();
        }
    }
    // Counts the holds that keep a teacher connected without beacons. It is 1 between an
    // acceptance and the end of the invitation, and 0 otherwise.
    std::size_t connectAssertions() const { return daemon->sessionBrowser()->connectWithoutBeaconAssertionCount(); }

    TestCertificateAuthority authority{"Mr Fox's Authority"};
    const std::shared_ptr<const GVFControlGroupIdentifier> course =
        GVFControlGroupIdentifier::make(*UUID::fromString("3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"), 21);
    std::shared_ptr<LRNConfigurationManager> manager;
    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<LRNInvitationSessionManager> invitations;
    std::shared_ptr<RLYTaskClientSession> pane;
    std::shared_ptr<RLYTaskClientOperation> browse;
    std::shared_ptr<TestTeacher> teacher;
    std::size_t baselineTransactions = 0;
    Notifications heardByPane;
};

TEST_F(InvitationTest, AnInvitationAppearsIsAcceptedWithTheCodeAndBecomesAClassOnceTheTeacherConfirms)
{
    auto invited = invite();
    // Fatal, because reading the last element of an empty vector is undefined.
    ASSERT_FALSE(heardByPane.empty());
    // The whole dictionary is compared, so the update reports a class found and none lost.
    EXPECT_EQ(heardByPane.back(), std::make_pair(key(OVKCourseInvitationsUpdatedNotificationName),
                                                 Value::Dictionary{{key(OVKCourseInvitationIdentifiersFoundUserInfoKey),
                                                                    Value::Array{Value(course->stringValue())}}}));
    auto listed = fetched();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->courseName, "Chemistry");
    ASSERT_EQ(listed.front()->anchorCertificates.size(), 1u);

    // The request ends when the acceptance has been passed on, not when the teacher has decided.
    // That is why there is no enrollment record yet a few lines below.
    auto accepted = accept("1234");
    ASSERT_TRUE(accepted->isFinished());
    EXPECT_FALSE(accepted->error()) << accepted->error()->description();
    const Value::Dictionary& acceptance = lastAcceptance(1);
    EXPECT_EQ(pinOf(acceptance), "1234");
    EXPECT_EQ(studentNameOf(acceptance), "Ana Diaz");
    // The acceptance turns the ad-hoc configuration on, and holds the teacher without beacons.
    EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeAdHoc);
    EXPECT_EQ(connectAssertions(), 1u);
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(course));

    // An answer without a reason confirms the student; with a reason it refuses.
    ASSERT_TRUE(teacher->answerInvitation(invited));
    ASSERT_TRUE(runUntil([&] { return invited->isFinished(); }));
    EXPECT_FALSE(invited->error()) << invited->error()->description();
    // The record is looked for after the invitation has ended, because storing the class comes
    // before the teacher is told that it worked.
    auto record = manager->enrollmentRecordWithIdentifier(course);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isTombstoned() || record->isManaged());
    EXPECT_EQ(record->groupName(), "Chemistry");
    ASSERT_TRUE(record->groupUser());
    EXPECT_EQ(record->groupUser()->displayName, "Ana Diaz");
    // The student is known in this class by an identifier that belongs to the course, not by the
    // display name.
    EXPECT_EQ(record->groupUser()->userIdentifier, manager->adHocUserIdentifierForCourseWithIdentifier(course));
    // The anchors sent with the invitation become the trusted ones for the class, exactly one
    // here.
    auto trusted = manager->trustedAnchorCertificatesForGroupIdentifier(course);
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_TRUE(trusted.front()->isEqual(*authority.certificate()));
    EXPECT_EQ(counted("logDidSuccessfullyEnroll"), 1);

    // Success is heard once the class is stored, then the invitation is gone.
    ASSERT_TRUE(runUntil([&] { return contains(heardByPane, OVKCourseInvitationDidSucceedNotificationName); }));
    // Waits for this to be the last thing heard, which proves the order: the class is reported
    // lost after the success, not before it.
    ASSERT_TRUE(runUntil([&] {
        return heardByPane.back() ==
               std::make_pair(key(OVKCourseInvitationsUpdatedNotificationName),
                              Value::Dictionary{{key(OVKCourseInvitationIdentifiersLostUserInfoKey), Value::Array{Value(course->stringValue())}}});
    }));
    EXPECT_TRUE(fetched().empty());
    EXPECT_EQ(connectAssertions(), 0u);
}

TEST_F(InvitationTest, AWrongCodeIsAnnouncedAndASecondTryJoinsWhileTheTeacherIsHeldOnce)
{
    auto invited = invite();
    // The tablet does not judge the code. It passes "1111" on, and the teacher's answer says that
    // it is wrong.
    accept("1111");
    EXPECT_EQ(pinOf(lastAcceptance(1)), "1111");
    ASSERT_TRUE(teacher->answerInvitation(invited, key(OVKInviteToCourseFailureReasonInvalidPin)));
    ASSERT_TRUE(runUntil([&] { return contains(heardByPane, OVKCourseInvitationDidFailNotificationName); }));
    // A reason the daemon knows is turned into text for the pane, and it has a usage counter of
    // its own.
    EXPECT_EQ(heardByPane.back(),
              std::make_pair(key(OVKCourseInvitationDidFailNotificationName),
                             Value::Dictionary{{key(OVKCourseInvitationIdentifierUserInfoKey), Value(course->stringValue())},
                                               {key(OVKCourseInvitationLocalizedReasonUserInfoKey), Value("Invalid PIN")}}));
    EXPECT_EQ(counted("logDidEnterInvalidEnrollmentPin"), 1);
    // A refusal leaves the invitation open, which is what makes the second try below possible.
    EXPECT_FALSE(invited->isFinished());
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(course));

    accept("2468");
    EXPECT_EQ(pinOf(lastAcceptance(2)), "2468");
    // Two acceptances, but a single hold on the teacher. A second hold would leave the count at 1
    // after the invitation ends, where 0 is expected below.
    EXPECT_EQ(connectAssertions(), 1u);
    ASSERT_TRUE(teacher->answerInvitation(invited));
    ASSERT_TRUE(runUntil([&] { return invited->isFinished(); }));
    EXPECT_TRUE(manager->enrollmentRecordWithIdentifier(course));
    EXPECT_EQ(connectAssertions(), 0u);
    // The log would carry this text if a hold were released once too often, the opposite mistake
    // to leaving one behind.
    EXPECT_FALSE(log->contains("that is not held"));
}

TEST_F(InvitationTest, ARefusalForAReasonNotKnownHereIsAnnouncedWithoutAReasonAndTheStudentMayTryAgain)
{
    auto invited = invite();
    accept("1111");
    lastAcceptance(1);
    ASSERT_TRUE(teacher->answerInvitation(invited, "a reason of a newer teacher app"));
    ASSERT_TRUE(runUntil([&] { return contains(heardByPane, OVKCourseInvitationDidFailNotificationName); }));
    // Compared with the wrong code, the dictionary has no reason at all: the teacher's own text is
    // not shown to the student. The general failure counter is raised instead of the one for
    // codes.
    EXPECT_EQ(heardByPane.back(), std::make_pair(key(OVKCourseInvitationDidFailNotificationName),
                                                 Value::Dictionary{{key(OVKCourseInvitationIdentifierUserInfoKey), Value(course->stringValue())}}));
    EXPECT_EQ(counted("logDidFailEnrollment"), 1);
    EXPECT_FALSE(invited->isFinished());

    accept("2468");
    lastAcceptance(2);
    ASSERT_TRUE(teacher->answerInvitation(invited));
    ASSERT_TRUE(runUntil([&] { return invited->isFinished(); }));
    EXPECT_TRUE(manager->enrollmentRecordWithIdentifier(course));
}

TEST_F(InvitationTest, AConfirmedClassThatCannotBeStoredIsAnnouncedAsAFailureNotASuccess)
{
    auto invited = invite();
    // The acceptance comes before the disk fills up because it has something to store itself, the
    // configuration being switched on.
    accept("1234");
    lastAcceptance(1);
    {
        // The disk is full: the records cannot be written.
        FileSizeLimit full(0);
        // The limit ends with the block, so it covers the storing of the class and none of the
        // checks that follow.
        ASSERT_TRUE(teacher->answerInvitation(invited));
        ASSERT_TRUE(runUntil([&] { return invited->isFinished(); }));
    }
    // The teacher learns of the failure through its own invite operation, although it had
    // confirmed the student.
    ASSERT_TRUE(invited->error());
    EXPECT_TRUE(invited->error()->is(OVKErrorDomain, 7)) << invited->error()->description();
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(course));
    ASSERT_TRUE(runUntil([&] { return contains(heardByPane, OVKCourseInvitationDidFailNotificationName); }));
    // Announcing success before the record is written would break this check.
    EXPECT_FALSE(contains(heardByPane, OVKCourseInvitationDidSucceedNotificationName));
    EXPECT_EQ(counted("logDidSuccessfullyEnroll"), 0);
    EXPECT_EQ(connectAssertions(), 0u);
}

TEST_F(InvitationTest, TheTeachersAnswersBeforeTheStudentAcceptsAreIgnored)
{
    auto invited = invite();
    // A confirmation and a refusal are both sent early: the first must not enroll a student who
    // never agreed, and the second must not end the invitation.
    ASSERT_TRUE(teacher->answerInvitation(invited));
    ASSERT_TRUE(teacher->answerInvitation(invited, key(OVKInviteToCourseFailureReasonEnrollmentDenied)));
    // One line in the log may stem from either answer, so the pump afterwards gives the other one
    // time to arrive before the checks.
    ASSERT_TRUE(runUntil([&] { return log->contains("the student has not accepted the invitation"); }));
    pump();
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(course));
    EXPECT_FALSE(invited->isFinished());
    EXPECT_FALSE(contains(heardByPane, OVKCourseInvitationDidSucceedNotificationName));
    EXPECT_FALSE(contains(heardByPane, OVKCourseInvitationDidFailNotificationName));
    EXPECT_EQ(fetched().size(), 1u);

    // The invitation is still good for the student's own acceptance.
    accept("1234");
    lastAcceptance(1);
    // The same confirmation that was ignored above now counts, because an acceptance came before
    // it.
    ASSERT_TRUE(teacher->answerInvitation(invited));
    ASSERT_TRUE(runUntil([&] { return invited->isFinished(); }));
    EXPECT_TRUE(manager->enrollmentRecordWithIdentifier(course));
}

TEST_F(InvitationTest, ASecondInvitationForTheSameClassReplacesTheFirst)
{
    auto first = invite("Chemistry");
    // The class identifier is the same and just the name differs, so the name shows which of the
    // two invitations is in place.
    auto second = invite("Chemistry II");
    ASSERT_TRUE(runUntil([&] { return first->isFinished(); }));
    EXPECT_TRUE(first->error() && first->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    // Allows for clean-up that follows the first one's end. Since both share a class identifier,
    // removing by that identifier alone would take the second invitation away too.
    pump();
    // The first one's end left the second in place.
    auto listed = fetched();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->courseName, "Chemistry II");
    EXPECT_FALSE(second->isFinished());
    accept("1234");
    lastAcceptance(1);
    ASSERT_TRUE(teacher->answerInvitation(second));
    ASSERT_TRUE(runUntil([&] { return second->isFinished(); }));
    // The class is stored under the second invitation's name, so nothing of the first was kept for
    // the acceptance.
    EXPECT_EQ(manager->enrollmentRecordWithIdentifier(course)->groupName(), "Chemistry II");
}

TEST_F(InvitationTest, TheTeachersAddressIsFreeAgainAfterEveryEndingOfItsSession)
{
    const std::string address(kLoopback);
    // A second session from the address while the first is connected is refused.
    auto second = makeTeacher();
    // A refused session gives the test no event to wait for. After some time the server must still
    // have a single client.
    pump();
    EXPECT_EQ(invitations->invitationServer()->clientSessions().size(), 1u);

    // The beacons stop: the browser removes the session, which is invalidated with OVK 6, no disconnection first.
    teacher->stopAdvertising();
    // Both have to stop: they advertise the same class from the same address, so one alone would
    // keep the beacons coming.
    second->stopAdvertising();
    advanceUntilEnded(*teacher);
    ASSERT_TRUE(teacher->invalidationError());
    EXPECT_TRUE(teacher->invalidationError()->is(OVKErrorDomain, 6)) << teacher->invalidationError()->description();
    // The teacher may know of the end before the daemon has dropped the session, hence the wait
    // before the address is checked.
    ASSERT_TRUE(runUntil([&] { return invitations->invitationServer()->clientSessions().empty(); }));
    EXPECT_FALSE(invitations->isIPAddressConnected(address));
    EXPECT_EQ(LMQTransaction::openCount(), baselineTransactions + 1);  // the pane's

    // A new teacher from the address is connected; it drops its connection: the address is free
    // at once, and the session goes after "DisconnectedSessionTimeout".
    ASSERT_TRUE(UserDefaults::standardDefaults()->set("DisconnectedSessionTimeout", Value(3.0)));
    auto third = makeTeacher();
    ASSERT_TRUE(third->waitUntilConnected());
    ASSERT_TRUE(runUntil([&] { return invitations->isIPAddressConnected(address); }));
    // Beacons stop before the connection is dropped, so that they give the daemon no cause to
    // connect again while the timeout is being measured.
    third->stopAdvertising();
    third->session()->disconnect();
    ASSERT_TRUE(runUntil([&] { return !invitations->isIPAddressConnected(address); }));
    // The address is already free while the session is still listed; the two are given up at
    // different moments.
    ASSERT_EQ(invitations->invitationServer()->clientSessions().size(), 1u);
    // Together 2.9 and 0.1 make the configured 3.0 seconds. The session has to survive the first
    // step and go with the second.
    clock->advance(2.9);
    pump();
    EXPECT_EQ(invitations->invitationServer()->clientSessions().size(), 1u);
    clock->advance(0.1);
    ASSERT_TRUE(runUntil([&] { return invitations->invitationServer()->clientSessions().empty(); }));
    EXPECT_EQ(LMQTransaction::openCount(), baselineTransactions + 1);
}

TEST_F(InvitationTest, AnUnenrolledTeacherHearsSoOneSecondAfterConnectingUnlessItInvitesFirst)
{
    const auto heardAssertion = [&] { return contains(teacher->notifications(), OVKStudentDidAssertEnrollmentStateNotificationName); };
    // SetUp leaves the clock alone, so the second runs from the connection: nothing at 0.9, and
    // the notification at 1.0.
    clock->advance(0.9);
    pump();
    EXPECT_FALSE(heardAssertion());
    clock->advance(0.1);
    ASSERT_TRUE(runUntil(heardAssertion));
    for (const auto& [name, userInfo] : teacher->notifications()) {
        // The state sent is false, which tells the teacher that this student is not enrolled in
        // its class.
        if (name == OVKStudentDidAssertEnrollmentStateNotificationName) {
            EXPECT_EQ(userInfo, (Value::Dictionary{{key(OVKStudentEnrollmentStateUserInfoKey), false}}));
        }
    }

    // A teacher that invites within the second hears nothing of it.
    teacher->stopAdvertising();
    advanceUntilEnded(*teacher);
    // The daemon refuses a second session from an address that is still connected, so the old one
    // has to be gone before the next teacher starts.
    ASSERT_TRUE(runUntil([&] { return !invitations->isIPAddressConnected(std::string(kLoopback)); }));
    auto prompt = makeTeacher();
    ASSERT_TRUE(prompt->waitUntilConnected());
    // invite() works through the member, so the new teacher has to take its place first.
    teacher = prompt;
    invite();
    // Time moves on past the one second, at which an assertion would have gone out had the
    // invitation not called it off.
    clock->advance(1.5);
    pump();
    EXPECT_FALSE(contains(prompt->notifications(), OVKStudentDidAssertEnrollmentStateNotificationName));
}

TEST_F(InvitationTest, AnInvitationToAClassTheStudentIsInIsRefusedAndTheMainServerServesNoInvitation)
{
    // A class of the ad-hoc configuration, which is on.
    Value::Dictionary configuration = *manager->storedAdHocConfiguration();
    // The change is made to a copy of the stored configuration, so the student's default
    // information is written back along with the new setting.
    configuration[key(kOVKAdHocConfigurationEnabledKey)] = true;
    ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
    LRNControlGroupEnrollmentRecord::InstructorsByIdentifier none;
    auto student = std::make_shared<OVKUser>();
    student->displayName = "Ana Diaz";
    ASSERT_TRUE(manager->upsertEnrollmentRecord(
        *LRNControlGroupEnrollmentRecord::make(course, "Chemistry", std::nullopt, none, LRNControlGroupEnrollmentRecord::PersistentIDs{},
                                               student, false, false, false),
        nullptr));
    // Calls the teacher directly because the fixture's invite() waits for the pane to hear
    // something, and a refused invitation is never shown.
    auto refused = teacher->invite(invitation());
    ASSERT_TRUE(runUntil([&] { return refused->isFinished(); }));
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is(OVKErrorDomain, LRNInvitationSessionManager::kAlreadyEnrolledErrorCode)) << refused->error()->description();
    EXPECT_TRUE(fetched().empty());

    // Nor is an invitation whose anchors do not vouch for the teacher who sends it.
    TestCertificateAuthority elsewhere{"Another Authority"};
    auto foreign = invitation("Chemistry");
    // A class number of 22 instead of 21 makes sure that this refusal is not another "already
    // enrolled".
    foreign->courseIdentifier = GVFControlGroupIdentifier::make(course->organizationUUID(), 22);
    // The teacher's own certificate comes from the fixture's authority, so an anchor from
    // elsewhere cannot vouch for it.
    foreign->anchorCertificates = {elsewhere.certificate()};
    auto unvouched = teacher->invite(foreign);
    ASSERT_TRUE(runUntil([&] { return unvouched->isFinished(); }));
    ASSERT_TRUE(unvouched->error());
    EXPECT_TRUE(unvouched->error()->is(RLYErrorDomain, kRLYInvalidParameterErrorCode)) << unvouched->error()->description();
    EXPECT_TRUE(log->contains("do not vouch for the teacher's certificate"));
    EXPECT_TRUE(fetched().empty());

    // On the daemon's own server the request is not served at all: nobody could accept it.
    auto request = std::make_shared<OVKInviteToCourseRequest>();
    request->invitation = invitation();
    // The same request as the teacher's, but sent by the pane over the local socket. The error
    // says that it is not served there, not that something in it is wrong.
    auto local = send(request);
    ASSERT_TRUE(local->error());
    EXPECT_TRUE(local->error()->is(RLYErrorDomain, kRLYRequestNotServedErrorCode)) << local->error()->description();
    EXPECT_TRUE(fetched().empty());
}

TEST_F(InvitationTest, WithoutACodeTheStudentIsAskedAndTheAlertsAnswerDecides)
{
    auto invited = invite();
    auto alerts = SimulatedTablet::shared()->alertService();
    // The name differs from the default "Ana Diaz", so finding it in the acceptance proves that
    // the pane's information was used.
    const Value::Dictionary ownInformation{{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana D.")}};

    auto asked = accept(std::nullopt, ownInformation, false);
    ASSERT_TRUE(runUntil([&] { return alerts->currentAlert().has_value(); }));
    auto alert = *alerts->currentAlert();
    // The course and instructor names in the alert come from the invitation, not from the
    // student's request.
    EXPECT_EQ(alert.header(), "Enroll in Chemistry");
    EXPECT_EQ(alert.message(), "Enrolling in this class allows Mr Fox to manage this device while you are attending class. "
                               "Enter the pincode to enroll in this class:");
    EXPECT_EQ(alert.textFieldTitles(), std::vector<std::string>{"Pincode"});
    EXPECT_TRUE(alert.isTextFieldSecure(0));
    EXPECT_EQ(alert.buttonTitle(0), "Enroll");
    EXPECT_EQ(alert.buttonTitle(1), "Cancel");
    EXPECT_EQ(alert.flags, 0x10003u);
    EXPECT_TRUE(log->contains("Prompting user for pin code to enroll in course"));
    // Button 0 is "Enroll", and the text is what was typed into the field. From here on the typed
    // code is treated like one sent with the request.
    ASSERT_TRUE(alerts->answer(0, {"5678"}));
    ASSERT_TRUE(runUntil([&] { return asked->isFinished(); }));
    EXPECT_FALSE(asked->error()) << asked->error()->description();
    EXPECT_EQ(pinOf(lastAcceptance(1)), "5678");
    EXPECT_EQ(studentNameOf(lastAcceptance(1)), "Ana D.");
    // The field is a secure one, and the code entered in it must not turn up in the log either.
    EXPECT_FALSE(log->contains("5678"));

    // "Cancel": the request ends with 404, the invitation stays.
    auto cancelledByStudent = accept(std::nullopt, ownInformation, false);
    ASSERT_TRUE(runUntil([&] { return alerts->currentAlert().has_value(); }));
    ASSERT_TRUE(alerts->answer(1));
    ASSERT_TRUE(runUntil([&] { return cancelledByStudent->isFinished(); }));
    EXPECT_TRUE(cancelledByStudent->error() && cancelledByStudent->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_TRUE(log->contains("User cancelled pin code prompt"));

    // The request is cancelled while the alert is up: the alert goes, and nothing reaches the teacher.
    auto cancelledByClient = accept(std::nullopt, ownInformation, false);
    // The alert has to be up before the cancel, or the request would end without having anything
    // to withdraw.
    ASSERT_TRUE(runUntil([&] { return alerts->currentAlert().has_value(); }));
    cancelledByClient->cancel();
    ASSERT_TRUE(runUntil([&] { return cancelledByClient->isFinished(); }));
    EXPECT_TRUE(cancelledByClient->error() && cancelledByClient->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_FALSE(alerts->currentAlert().has_value());
    // The alert was taken back by the daemon, not answered by the student.
    EXPECT_EQ(alerts->alerts().back().stage, SimulatedAlertService::Stage::Withdrawn);
    pump();
    // Just the "5678" acceptance was sent. Neither the student's "Cancel" nor the pane's own
    // cancel added one, and the invitation is still open and listed.
    EXPECT_EQ(teacher->invitationNotifications().size(), 1u);
    EXPECT_FALSE(invited->isFinished());
    EXPECT_EQ(fetched().size(), 1u);
}

TEST_F(InvitationTest, ACancelledInvitationDeletesOnlyThePictureItStored)
{
    ErrorPtr error;
    // Stored through the manager before there is any invitation, so no invitation owns this
    // picture.
    auto someoneElses = manager->storeUserImageData(Value::Data{9, 9, 9}, &error);
    ASSERT_TRUE(someoneElses);

    // Accepted naming another picture's key and bringing no picture: that picture stays.
    auto first = invite();
    // The key arrives without image data. If the clean-up went by the key alone, it would delete a
    // picture that this invitation never stored.
    accept("1234", Value::Dictionary{{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")},
                                     {key(kOVKAdHocConfigurationStudentImageIdentifierKey), Value(*someoneElses)}});
    lastAcceptance(1);
    first->cancel();
    ASSERT_TRUE(runUntil([&] { return first->isFinished(); }));
    EXPECT_TRUE(first->error() && first->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_TRUE(manager->userImageDataWithIdentifier(*someoneElses, nullptr));
    // Cancelling also lets go of the hold that the acceptance had placed on the teacher.
    EXPECT_EQ(connectAssertions(), 0u);

    // Accepted with a picture: the one stored for it goes with the invitation.
    auto second = invite();
    accept("1234", Value::Dictionary{{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")},
                                     {key(kOVKAdHocConfigurationStudentImageDataKey), Value(Value::Data{1, 2, 3})}});
    lastAcceptance(2);
    // The acceptance has become the default student information, which is where the key given to
    // the new picture can be read.
    const auto information = manager->adHocDefaultStudentInformation();
    ASSERT_TRUE(information && information->contains(key(kOVKAdHocConfigurationStudentImageIdentifierKey)));
    const std::string stored = *information->at(key(kOVKAdHocConfigurationStudentImageIdentifierKey)).string();
    EXPECT_NE(stored, *someoneElses);
    // Shows that the picture exists before the cancel; otherwise finding it absent afterwards
    // would prove nothing.
    ASSERT_TRUE(manager->userImageDataWithIdentifier(stored, nullptr));
    second->cancel();
    ASSERT_TRUE(runUntil([&] { return second->isFinished(); }));
    EXPECT_FALSE(manager->userImageDataWithIdentifier(stored, nullptr));
    // The older picture has now outlasted both cancellations, so the clean-up went by ownership
    // and did not sweep up all pictures.
    EXPECT_TRUE(manager->userImageDataWithIdentifier(*someoneElses, nullptr));
}

}  // namespace
