/*
 * Drives the requests for browsing, fetching and accepting invitations, and for joining and
 * leaving classes, from a client session through the daemon's socket to its stored state. The
 * daemon runs in the test's own process, so a test sends a request, turns the main run loop until
 * the operation ends, and then reads the configuration manager, the log and the reference counts
 * directly. Nothing arrives unless that loop runs, which is why waits and extra turns of it stand
 * between a step and its checks. Notifications that an open operation receives are gathered in one
 * list shared by the operations sent through the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlGroupRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/TestCertificateAuthority.h"
#include "support/HeardNotificationNames.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/daemon/core/SharedDaemon.h"
#include "tests/daemon/core/ManagedSchool.h"

namespace {

// Makes an owned string from a view, because dictionary keys and notification names are compared
// and stored here as std::string.
std::string key(std::string_view name)
{
    return std::string(name);
}

// The settings pane's side of browsing, fetching and accepting invitations, joining and leaving
// classes: a local client of the daemon's task server.
class CourseMembershipRequestTest : public CoreTest {
protected:
    void SetUp() override
    {
        // The operations reach the process's daemon.
        ASSERT_NO_FATAL_FAILURE(shareddaemon::start(daemon));
        // The session needs the daemon's socket, so the connection comes after the start. If the
        // start fails fatally, the assertion above leaves SetUp before this line.
        pane = connectPane();
        manager = LRNConfigurationManager::sharedManager();
        runMainLoop();
    }
    void TearDown() override
    {
        // Ends whichever session the fixture holds at that moment, then turns the loop so the
        // disconnect is dealt with before the next test. A test that drops the pane itself puts a
        // new one in its place.
        pane->invalidate();
        runMainLoop();
    }

    std::shared_ptr<RLYTaskClientSession> connectPane()
    {
        // The class names are the fetch result and what is nested in it: invitations, the group
        // identifiers that name their classes, and their anchor certificates.
        auto session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface), {},
                                                  {std::string(OVKFetchCourseInvitationsResultObject::kClassName), "OVKCourseInvitation",
                                                   "GVFControlGroupIdentifier", "Certificate"});
        // A fatal assertion cannot be used here, since it expands to a plain return and this
        // function returns a value. A failed connection is therefore recorded and the session is
        // still handed back.
        EXPECT_TRUE(session->connect());
        return session;
    }

    // Sends `request`; back once it has ended, or, with `waitForEnd` false, at once: the caller
    // waits for what the daemon does with it.
    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request, bool waitForEnd = true)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        // The handler is set before the operation is enqueued, so no early notification is missed.
        // It writes to the fixture's list, so notifications of several open operations end up
        // mixed there in order of arrival.
        operation->setNotificationHandler([this](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
            forwarded.emplace_back(name, userInfo);
        });
        pane->enqueueOperation(operation);
        if (waitForEnd) {
            // After five seconds the wait gives up with a non-fatal failure and the unfinished
            // operation is returned. The check helpers therefore assert that it is finished before
            // they read its error.
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 5.0));
        }
        runMainLoop();
        return operation;
    }
    // Checks the end of an operation that must fail, and with a key path also which parameter the
    // error blames. The fatal assertions leave this helper alone; the calling test goes on after
    // them.
    static void expectError(const RLYOperation& operation, std::string_view domain, std::int64_t code,
                            std::optional<std::string> keyPath = std::nullopt)
    {
        ASSERT_TRUE(operation.isFinished());
        ASSERT_TRUE(operation.error());
        EXPECT_TRUE(operation.error()->is(domain, code)) << operation.error()->description();
        if (!keyPath) return;
        const auto& info = operation.error()->userInfo();
        // The task layer and the product each keep the blamed parameter under their own user info
        // key, so the domain decides where to look.
        const std::string infoKey(domain == RLYErrorDomain ? kRLYInvalidParameterErrorKey : kOVKInvalidParameterErrorKey);
        ASSERT_TRUE(info.contains(infoKey)) << operation.error()->description();
        EXPECT_EQ(info.at(infoKey), Value(*keyPath));
    }
    // Requires an end without an error and does not look at the result object, so a fetch that
    // carries a result passes too. The description is streamed only when the check fails, so the
    // null error of a success is not dereferenced.
    static void expectNoResult(const RLYOperation& operation)
    {
        ASSERT_TRUE(operation.isFinished());
        EXPECT_FALSE(operation.error()) << operation.error()->description();
    }

    // Builds a complete invitation, apart from a teacher's picture. The organization is fixed, so
    // the number alone tells classes apart: two calls with 7 make separate objects that name the
    // same class, which is how a second join to a class is made.
    static std::shared_ptr<OVKCourseInvitation> invitation(std::uint32_t number, std::vector<std::shared_ptr<const Certificate>> anchors)
    {
        auto made = std::make_shared<OVKCourseInvitation>();
        made->courseIdentifier = GVFControlGroupIdentifier::make(organization, number);
        made->courseName = "Chemistry";
        made->instructorName = "Mr Fox";
        made->courseDescription = "Thursdays";
        made->anchorCertificates = std::move(anchors);
        return made;
    }
    // A null invitation is passed on as it is, so the same helper can build the request that
    // validation must refuse.
    static std::shared_ptr<OVKJoinControlGroupRequest> join(std::shared_ptr<const OVKCourseInvitation> invited)
    {
        auto request = std::make_shared<OVKJoinControlGroupRequest>();
        request->invitation = std::move(invited);
        return request;
    }
    static std::shared_ptr<GVFLeaveControlGroupRequest> leave(std::shared_ptr<const GVFControlGroupIdentifier> group)
    {
        auto request = std::make_shared<GVFLeaveControlGroupRequest>();
        request->groupIdentifier = std::move(group);
        return request;
    }
    // Replaces the default student information as a whole and switches the ad-hoc configuration
    // on. It starts from the stored configuration, so other keys keep their values, or from an
    // empty one when nothing is stored yet.
    void setStudentInformation(Value::Dictionary information)
    {
        Value::Dictionary configuration = manager->storedAdHocConfiguration().value_or(Value::Dictionary{});
        configuration.insert_or_assign(key(kOVKAdHocConfigurationEnabledKey), true);
        configuration.insert_or_assign(key(kOVKAdHocConfigurationDefaultStudentInformationKey), std::move(information));
        ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
    }

    // The optional is dereferenced without a check, which holds because the literal is a
    // well-formed UUID. Its text is also the key under which a joined class files its teacher.
    inline static const UUID organization = *UUID::fromString("7A8B9C0D-1E2F-4031-8425-364758697A8B");
    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<RLYTaskClientSession> pane;
    std::shared_ptr<LRNConfigurationManager> manager;
    // Names and user infos in order of arrival. The list grows through a test, so a test that
    // wants to see silence clears it first.
    std::vector<std::pair<std::string, Value::Dictionary>> forwarded;
    TestCertificateAuthority teacherAuthority{"Mr Fox's Authority"};
};

// Having nothing to list counts as success: the result object must be there and hold an empty
// list, rather than be missing or replaced by an error.
TEST_F(CourseMembershipRequestTest, AFetchWithNoInvitationAtHandAnswersAnEmptyList)
{
    auto fetch = send(std::make_shared<OVKFetchCourseInvitationsRequest>());
    expectNoResult(*fetch);
    auto result = fetch->resultObject().objectAs<OVKFetchCourseInvitationsResultObject>();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->courseInvitations.empty());
}

TEST_F(CourseMembershipRequestTest, EachBrowseHoldsOneCountUntilItIsCancelledAndPassesTheInvitationNotificationsOn)
{
    // Waits for at least the wanted count, so that an overshoot ends the wait at once and is
    // caught by the exact comparison further down.
    const auto browsesCounted = [&](std::size_t count) {
        return RunLoop::main().runUntil([&] { return daemon->courseInvitationBrowseReferenceCount() >= count; }, 30.0);
    };
    // A browse stays open until it is cancelled or its client goes, so waiting for its end would
    // run into the time limit. The daemon's count is the sign that it has started.
    auto first = send(std::make_shared<OVKBrowseForCourseInvitationsRequest>(), false);
    ASSERT_TRUE(browsesCounted(1));
    auto second = send(std::make_shared<OVKBrowseForCourseInvitationsRequest>(), false);
    ASSERT_TRUE(browsesCounted(2));
    runMainLoop();
    EXPECT_EQ(daemon->courseInvitationBrowseReferenceCount(), 2u);
    EXPECT_TRUE(log->contains("Start browsing for course invitations"));

    const Value::Dictionary found{{key(OVKCourseInvitationIdentifiersFoundUserInfoKey), Value::Array{Value("class-a")}}};
    const Value::Dictionary failed{{key(OVKCourseInvitationIdentifierUserInfoKey), Value("class-a")},
                                   {key(OVKCourseInvitationLocalizedReasonUserInfoKey), Value("Invalid PIN")}};
    // These are posted straight to the process's notification center, where both open browses can
    // hear them without a real invitation being found.
    NotificationCenter::defaultCenter()->post(key(OVKCourseInvitationsUpdatedNotificationName), nullptr, found);
    NotificationCenter::defaultCenter()->post(key(OVKCourseInvitationDidFailNotificationName), nullptr, failed);
    NotificationCenter::defaultCenter()->post("SomethingElse", nullptr, found);
    // Two browses times two invitation notifications make four entries. The extra turn of the loop
    // after the wait gives a fifth, unwanted one the chance to show up before the exact count is
    // checked.
    RunLoop::main().runUntil([&] { return forwarded.size() >= 4; }, 5.0);
    runMainLoop();
    // Each browse passes each on once, with its name and user info; nothing else.
    ASSERT_EQ(forwarded.size(), 4u);
    // Both updates were posted before both failures, so entries 0 and 1 are updates and entries 2
    // and 3 are failures. Checking the two ends covers one of each kind.
    EXPECT_EQ(forwarded[0], std::make_pair(key(OVKCourseInvitationsUpdatedNotificationName), found));
    EXPECT_EQ(forwarded[3], std::make_pair(key(OVKCourseInvitationDidFailNotificationName), failed));

    first->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->isFinished(); }, 5.0));
    expectError(*first, RLYErrorDomain, kRLYCancelledErrorCode);
    // Two browses were counted and one was cancelled, so exactly one count is left for the other.
    EXPECT_EQ(daemon->courseInvitationBrowseReferenceCount(), 1u);
    // The pane goes away and does not come back in time: its other browse ends, and gives its count back.
    pane->invalidate();
    // The daemon must have seen the disconnect before the test's clock moves on. Time advanced
    // earlier would not count towards the wait for the client's return.
    RunLoop::main().runUntil([&] { return daemon->server()->connectedClientSessions().empty(); }, 5.0);
    clock->advance(10.0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return daemon->courseInvitationBrowseReferenceCount() == 0; }, 5.0));
    runMainLoop();
    // This message would mean a count was given back twice, for instance once at the cancel and
    // again when the session ended.
    EXPECT_FALSE(log->contains("Stopping an invitation browser that was not started"));
    // A cancelled browse hears no more.
    forwarded.clear();
    NotificationCenter::defaultCenter()->post(key(OVKCourseInvitationsUpdatedNotificationName), nullptr, found);
    runMainLoop();
    EXPECT_TRUE(forwarded.empty());
    // Gives the fixture a connected session again for TearDown to end.
    pane = connectPane();
}

// The operation is built by hand because the send helper would turn the loop. With no turn between
// enqueueing and cancelling, the cancel comes before the browse's body has run, so there must be
// no count to give back.
TEST_F(CourseMembershipRequestTest, ABrowseCancelledBeforeItsBodyEndsAtOnceAndTakesNoCount)
{
    auto operation = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKBrowseForCourseInvitationsRequest>());
    pane->enqueueOperation(operation);
    operation->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 5.0));
    runMainLoop();
    EXPECT_TRUE(operation->error() && operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_EQ(daemon->courseInvitationBrowseReferenceCount(), 0u);
    EXPECT_FALSE(log->contains("Stopping an invitation browser that was not started"));
}

TEST_F(CourseMembershipRequestTest, AnAcceptNeedsAStudentWithANameAndALiveInvitation)
{
    const auto course = GVFControlGroupIdentifier::make(organization, 5);
    // An absent dictionary means the information is not given at all, by the request or by the
    // configuration. Passing means only that the student information is accepted: those cases
    // still end in an error, because no invitation of the class exists.
    struct Case {
        const char* name;
        std::optional<Value::Dictionary> requestInformation;
        std::optional<Value::Dictionary> defaultInformation;
        bool passes;
    };
    // The last case shows that the two sources are not merged. The request brings a phonetic name
    // without a usable name, the default holds \"Ana\", and the request is still refused:
    // information given in the request is judged alone.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, false},
        {"the default", std::nullopt, Value::Dictionary{{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana")}}, true},
        {"a family name alone", Value::Dictionary{{key(kOVKAdHocConfigurationStudentFamilyNameKey), Value("Diaz")}}, std::nullopt, true},
        {"a phonetic name alone", Value::Dictionary{{key(kOVKAdHocConfigurationStudentPhoneticGivenNameKey), Value("ah-nah")}},
         Value::Dictionary{{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana")}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStudentInformation(c.defaultInformation.value_or(Value::Dictionary{}));
        // The helper above has just written an empty dictionary, which differs from having no
        // default. Erasing the key gives the case a truly absent default and also removes the one
        // left by the case before.
        if (!c.defaultInformation) {
            Value::Dictionary configuration = *manager->storedAdHocConfiguration();
            configuration.erase(key(kOVKAdHocConfigurationDefaultStudentInformationKey));
            ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
        }
        // Each case runs once with a pin and once without, since the two take different ways
        // through the accept but must end with the same error.
        for (bool withPin : {true, false}) {
            auto request = std::make_shared<OVKAcceptCourseInvitationRequest>();
            request->courseIdentifier = course;
            request->studentInformation = c.requestInformation;
            if (withPin) request->pin = "";
            auto accept = send(request);
            if (!c.passes) {
                expectError(*accept, RLYErrorDomain, kRLYInvalidParameterErrorCode, "request.studentInformation");
                continue;
            }
            // There is no invitation of that class, whether the code is given or would be asked for.
            expectError(*accept, OVKErrorDomain, 12);
            EXPECT_EQ(accept->error()->userInfo().at(key(kOVKItemNameErrorKey)), Value(course->stringValue()));
        }
    }
    // The cases share one log, so it is read after the loop. The messages show that the two
    // refusals had different reasons although their errors look alike.
    EXPECT_TRUE(log->contains("student information not provided"));
    EXPECT_TRUE(log->contains("student does not have a display name"));
    EXPECT_TRUE(log->contains("Tried to accept an invitation that does not exist"));
    EXPECT_TRUE(log->contains("Failed to accept course invitation with provided pin code"));
    // The rounds without a pin must not have asked the student for one, as there was no invitation
    // to ask about.
    EXPECT_TRUE(SimulatedTablet::shared()->alertService()->alerts().empty());

    // The last case left a default with the display name \"Ana\" in place, so the missing course
    // is the one thing wrong with this bare request.
    auto noCourse = send(std::make_shared<OVKAcceptCourseInvitationRequest>());
    expectError(*noCourse, RLYErrorDomain, kRLYInvalidParameterErrorCode, "request.courseIdentifier");
}

// Each case spoils one field of an otherwise complete invitation, so the error's key path has to
// name exactly that field.
TEST_F(CourseMembershipRequestTest, AJoinRequestIsValidatedFieldByFieldInTheTaskLayersDomain)
{
    struct Case {
        const char* keyPath;
        std::function<void(OVKCourseInvitation&)> damage;
    };
    const Case cases[] = {
        {"request.invitation.courseIdentifier", [](OVKCourseInvitation& made) { made.courseIdentifier = nullptr; }},
        {"request.invitation.courseName", [](OVKCourseInvitation& made) { made.courseName.clear(); }},
        {"request.invitation.instructorName", [](OVKCourseInvitation& made) { made.instructorName.clear(); }},
        {"request.invitation.anchorCertificates", [](OVKCourseInvitation& made) { made.anchorCertificates.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyPath);
        // A fresh invitation for each case keeps the damage of one from reaching the next.
        auto damaged = invitation(7, {teacherAuthority.certificate()});
        c.damage(*damaged);
        expectError(*send(join(damaged)), RLYErrorDomain, kRLYInvalidParameterErrorCode, c.keyPath);
    }
    // When the invitation itself is missing, the path stops one level higher instead of naming a
    // field inside it.
    expectError(*send(join(nullptr)), RLYErrorDomain, kRLYInvalidParameterErrorCode, "request.invitation");
    expectError(*send(leave(nullptr)), RLYErrorDomain, kRLYInvalidParameterErrorCode, "request.groupIdentifier");
    // None of the refused requests may have left a record behind, which shows that validation
    // comes before storing.
    EXPECT_TRUE(manager->adHocEnrollmentRecordsByGroupIdentifier().empty());
}

TEST_F(CourseMembershipRequestTest, AJoinStoresTheClassWithItsTeacherAndAnchorsAndMakesALeftClassLiveAgain)
{
    // A join needs a display name in the default student information; without it the request would
    // end with code 104 instead.
    setStudentInformation({{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")}});
    const auto invited = invitation(7, {teacherAuthority.certificate()});
    expectNoResult(*send(join(invited)));
    EXPECT_TRUE(log->contains("Invitation received for class"));

    auto record = manager->enrollmentRecordWithIdentifier(invited->courseIdentifier);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isTombstoned() || record->isManaged() || record->isHidden());
    EXPECT_EQ(record->groupName(), "Chemistry");
    EXPECT_EQ(record->groupDescription(), "Thursdays");
    ASSERT_TRUE(record->groupUser());
    EXPECT_EQ(record->groupUser()->displayName, "Ana Diaz");
    // The student's identifier is derived for each class by the manager, so it is compared with
    // the manager's answer and not with a fixed value.
    EXPECT_EQ(record->groupUser()->userIdentifier, manager->adHocUserIdentifierForCourseWithIdentifier(invited->courseIdentifier));
    // The invitation carries a teacher's name but no identifier for the teacher, so the record
    // files the teacher under the organization's UUID.
    const std::string teacherIdentifier = organization.string();
    ASSERT_TRUE(record->instructorsByIdentifier().contains(teacherIdentifier));
    EXPECT_EQ(record->instructorsByIdentifier().at(teacherIdentifier)->displayName, "Mr Fox");
    EXPECT_FALSE(record->instructorsByIdentifier().at(teacherIdentifier)->imageIdentifier);
    // The class's teachers are trusted through the invitation's anchor.
    auto trusted = manager->trustedAnchorCertificatesForGroupIdentifier(invited->courseIdentifier);
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_TRUE(trusted.front()->isEqual(*teacherAuthority.certificate()));

    expectNoResult(*send(leave(invited->courseIdentifier)));
    // The first leave keeps the record as a tombstone. The join below therefore meets an existing
    // record and has to revive it, not create a new one.
    ASSERT_TRUE(manager->enrollmentRecordWithIdentifier(invited->courseIdentifier)->isTombstoned());
    // A teacher's picture comes with the second invitation: it is stored and named.
    auto withPicture = invitation(7, {teacherAuthority.certificate()});
    withPicture->instructorImageData = Value::Data{1, 2, 3};
    expectNoResult(*send(join(withPicture)));
    record = manager->enrollmentRecordWithIdentifier(invited->courseIdentifier);
    EXPECT_FALSE(record->isTombstoned());
    // The record holds only an identifier for the picture; the bytes are fetched from the manager
    // with it.
    auto pictureKey = record->instructorsByIdentifier().at(teacherIdentifier)->imageIdentifier;
    ASSERT_TRUE(pictureKey);
    EXPECT_EQ(manager->userImageDataWithIdentifier(*pictureKey, nullptr), (Value::Data{1, 2, 3}));
}

// A given and a family name do not stand in for the display name here, although an accept takes a
// family name alone. The refusal must leave neither a record nor an anchor, and the same
// invitation must work once the name is set.
TEST_F(CourseMembershipRequestTest, AJoinWithoutAStudentDisplayNameIsRefusedBeforeAnythingIsStored)
{
    setStudentInformation({{key(kOVKAdHocConfigurationStudentGivenNameKey), Value("Ana")},
                           {key(kOVKAdHocConfigurationStudentFamilyNameKey), Value("Diaz")}});
    auto credentials = OVKCredentialStoreUtility::sharedUtility();
    const auto invited = invitation(8, {teacherAuthority.certificate()});
    expectError(*send(join(invited)), OVKErrorDomain, 104);
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(invited->courseIdentifier));
    // The anchor did not go to the credential store: a later join stores it once.
    setStudentInformation({{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")}});
    expectNoResult(*send(join(invited)));
    auto record = manager->enrollmentRecordWithIdentifier(invited->courseIdentifier);
    ASSERT_TRUE(record && record->trustedAnchorCertificatePersistentIDs());
    EXPECT_EQ(record->trustedAnchorCertificatePersistentIDs()->size(), 1u);
}

TEST_F(CourseMembershipRequestTest, LeavingTombstonesAndTellsTheClassThenRemovesAndAManagedClassCannotBeLeft)
{
    setStudentInformation({{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")}});
    const auto invited = invitation(9, {teacherAuthority.certificate()});
    expectNoResult(*send(join(invited)));

    // A session of that class (a teacher's, as its client names it) hears that the student has left.
    const auto notified = std::make_shared<HeardNotificationNames>();
    // The session identifier is the class's identifier string, an @ and an address, which ties
    // this connection to the class. The delegate is set before connecting so that no notification
    // can slip past it.
    auto classSession = RLYTaskClientSession::make(
        DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
        {{key(OVKTaskClientSessionIdentifierUserInfoKey), invited->courseIdentifier->stringValue() + "@10.0.0.1"}}, {});
    classSession->setDelegate(notified);
    ASSERT_TRUE(classSession->connect());
    // Two sessions are expected, the pane and this one. The leave must wait for both, or its
    // notification could go out before the class is there to hear it.
    RunLoop::main().runUntil([&] { return daemon->server()->connectedClientSessions().size() == 2; }, 5.0);
    runMainLoop();
    // Names heard while connecting are dropped, so the counts below start at the leave.
    notified->names.clear();

    expectNoResult(*send(leave(invited->courseIdentifier)));
    EXPECT_TRUE(log->contains("Enrollment record removed for the first time, tombstoning"));
    const auto notices = [&] { return std::ranges::count(notified->names, key(OVKStudentDidAssertEnrollmentStateNotificationName)); };
    // The end of the leave on the pane says nothing about delivery on the other session, so the
    // notification is waited for separately.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return notices() == 1; }, 5.0));
    ASSERT_TRUE(manager->enrollmentRecordWithIdentifier(invited->courseIdentifier));
    EXPECT_TRUE(manager->enrollmentRecordWithIdentifier(invited->courseIdentifier)->isTombstoned());
    notified->names.clear();
    expectNoResult(*send(leave(invited->courseIdentifier)));
    EXPECT_TRUE(log->contains("Enrollment record is tombstoned, removing record permanently"));
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(invited->courseIdentifier));
    // The condition is never true, so the loop runs for the full 0.2 seconds and a late
    // notification would still be counted. Removing a tombstone must not tell the class a second
    // time.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(notices(), 0);
    classSession->invalidate();
    // A class the student has no record of takes the first branch, and succeeds.
    expectNoResult(*send(leave(GVFControlGroupIdentifier::make(organization, 99))));

    ASSERT_NO_FATAL_FAILURE(managedschool::store("member: s1", {}, {3}));
    const auto managed = managedschool::group(3);
    ASSERT_TRUE(manager->enrollmentRecordWithIdentifier(managed) && manager->enrollmentRecordWithIdentifier(managed)->isManaged());
    // A managed class is refused before the record changes, so it must not even become a
    // tombstone.
    expectError(*send(leave(managed)), OVKErrorDomain, 5);
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(managed)->isTombstoned());
}

// The shared device's login screen is in front, from before the device model is first read.
class CourseMembershipAtLoginScreenTest : public CourseMembershipRequestTest {
protected:
    void SetUp() override
    {
        // The base SetUp starts the daemon, so the login screen has to be in place before that
        // call.
        showLoginScreen();
        CourseMembershipRequestTest::SetUp();
    }
};

// The leave names a class without a record, which succeeds for a logged-in user. Getting 106 here
// shows that the user is checked before the record is looked up.
TEST_F(CourseMembershipAtLoginScreenTest, JoinAndLeaveNeedALoggedInUserWhileTheInvitationRequestsDoNot)
{
    setStudentInformation({{key(kOVKAdHocConfigurationStudentDisplayNameKey), Value("Ana Diaz")}});
    const auto invited = invitation(7, {teacherAuthority.certificate()});
    expectError(*send(join(invited)), OVKErrorDomain, 106);
    expectError(*send(leave(invited->courseIdentifier)), OVKErrorDomain, 106);
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(invited->courseIdentifier));
    expectNoResult(*send(std::make_shared<OVKFetchCourseInvitationsRequest>()));
}

}  // namespace
