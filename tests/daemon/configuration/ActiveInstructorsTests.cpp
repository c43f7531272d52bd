/*
 * Checks how the daemon turns the teachers' sessions connected to it into a list of instructors,
 * each with its class name, names, picture and session identifier, and what it leaves out when a
 * picture or an identifier cannot be used. The first fixture mostly calls the daemon's completion
 * method directly; the second sends the request through a client connection. Teachers are client
 * sessions on the daemon's socket, so the tests wait for the daemon's own counts to rise before
 * they ask. Classes come from records enrolled directly or from a stored profile. Answers the
 * picture server holds back keep a download open while a test cancels.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNFetchActiveInstructorsOperation.h"
#include "daemon/configuration/LRNGenerateInstructorOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKActiveInstructorsRequests.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKInstructor.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "daemon/TeacherSessionTest.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/services/PWConstants.h"
#include "support/TestHTTPSServer.h"
#include "tests/daemon/configuration/AdHocClassroomTest.h"

namespace {

// Used both in the stored profile and in managedClass(), which dereferences the parsed UUID at
// once, so it has to stay a well-formed UUID string.
constexpr std::string_view kOrganization = "2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809";

// The school's class at beacon 7, which the profile stored by storeManagedClassTaughtBy() makes.
std::shared_ptr<const GVFControlGroupIdentifier> managedClass()
{
    // The organization and the 7 must equal the organization UUID and group beacon in the profile
    // below, or the lookup in manageClassTaughtBy() finds no record.
    return GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), 7);
}

// Stores a profile that makes the tablet managed, with the class managedClass() taught by
// `teachersWithURLs` (identifier, picture URL) and a resource identity for the cache to present.
void storeManagedClassTaughtBy(const std::vector<std::pair<std::string, std::string>>& teachersWithURLs)
{
    // The ASSERTs here return from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    auto utility = OVKCredentialStoreUtility::sharedUtility();
    auto resources = utility->createIdentityWithCommonName("mdm: resources", nullptr);
    ASSERT_TRUE(resources);
    // The profile names the identity by this persistent ID, so the identity has to be in the
    // credential store before the configuration is built.
    const auto resourcesID = utility->addItem(*resources, LRNConfigurationManager::kCredentialAccessGroup);
    ASSERT_TRUE(resourcesID);
    // The student "s1" comes first. The same identifier appears below as the profile's single user
    // and as the group's member, which ties the tablet's user to the class.
    Value::Array users{Value(Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), Value("s1")},
                                               {std::string(kPWEDUUserNameKey), Value("Sam")}})};
    Value::Array leaders;
    for (const auto& [identifier, url] : teachersWithURLs) {
        // Each teacher goes into two lists: a full entry among the users and the bare identifier
        // among the leaders. For example, {"lee", url} gives a user "lee" named "Teacher lee" with
        // that picture URL, and the leader "lee".
        users.emplace_back(Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), Value(identifier)},
                                             {std::string(kPWEDUUserNameKey), Value("Teacher " + identifier)},
                                             {std::string(kPWEDUUserImageURLKey), Value(url)}});
        leaders.emplace_back(identifier);
    }
    auto manager = LRNConfigurationManager::sharedManager();
    // The configuration takes `users` and `leaders` by move, so both have to be complete by now
    // and are not to be read afterwards.
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{
        {std::string(kPWEDUOrganizationUUIDKey), Value(std::string(kOrganization))},
        {std::string(kPWEDUSingleUserIdentifierKey), Value("s1")},
        {std::string(kPWEDUResourcePayloadCertificatePersistentIDKey), Value(*resourcesID)},
        {std::string(kPWEDUUsersKey), Value(std::move(users))},
        {std::string(kPWEDUGroupsKey), Value(Value::Array{Value(Value::Dictionary{
                                           {std::string(kPWEDUGroupBeaconIDKey), Value(7)},
                                           {std::string(kPWEDUGroupNameKey), Value("Chemistry")},
                                           {std::string(kPWEDUGroupMemberIdentifiersKey), Value(Value::Array{Value("s1")})},
                                           {std::string(kPWEDUGroupLeaderIdentifiersKey), Value(std::move(leaders))}})})}}));
}

// Teachers' sessions of two ad-hoc classes the student is enrolled in; each teacher is the
// record's teacher under the identifier its client names.
// Teachers' pictures named by a URL come from `pictureServer`, which the resource cache trusts.
class ActiveInstructorsTest : public TeacherSessionTest {
protected:
    void SetUp() override
    {
        // Before the resource cache is first made: it reads the trust store once.
        ::setenv("LEARNERD_HTTPS_TRUST_STORE", pictureServer.certificateAuthorityFile().c_str(), 1);
        // The base set-up makes the daemon and starts it listening, so the environment variable
        // has to be in place before this call.
        TeacherSessionTest::SetUp();
        // teacher() passes `resultClasses` to each session it makes, so the names go in before a
        // test connects its first teacher.
        for (std::string_view name : {OVKFetchActiveInstructorsResultObject::kClassName, OVKInstructor::kClassName,
                                      GVFControlSessionIdentifier::kClassName})
            resultClasses.emplace(name);
    }

    // Each call makes a class of its own, since the group UUID is random. The teacher is filed
    // under kInstructorIdentifier, which teacher() sends by default, while its user identifier is
    // a different string ("id of Ms Lee"), so a test can tell which of the two reaches the result.
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> classWithTeacher(const std::string& className, const std::string& teacherName,
                                                                              std::optional<std::string> imageIdentifier = std::nullopt,
                                                                              std::optional<std::string> imageURL = std::nullopt)
    {
        auto teacher = std::make_shared<OVKUser>();
        teacher->userIdentifier = "id of " + teacherName;
        teacher->displayName = teacherName;
        teacher->imageIdentifier = std::move(imageIdentifier);
        teacher->imageURL = std::move(imageURL);
        return LRNControlGroupEnrollmentRecord::make(GVFControlGroupIdentifier::make(UUID::random(), 12), className, std::nullopt,
                                                     {{std::string(kInstructorIdentifier), teacher}},
                                                     LRNControlGroupEnrollmentRecord::PersistentIDs{}, nullptr, false, false, false);
    }
    // Connects a teacher of that class, with the client token `token`.
    void connectTeacherOf(const std::shared_ptr<LRNControlGroupEnrollmentRecord>& inClass, const std::string& token)
    {
        // teacher() builds the session's class string from `record`, so the record is switched
        // first. It is enrolled before the client connects, so the daemon already knows the class
        // the session names.
        record = inClass;
        enroll(record);
        teacher(token);
        // Counts one active course per teacher, so each call needs a new class and a new token:
        // after "A" in Biology and "B" in Art, the second call waits for two courses. With a token
        // already in use, teacher() would return the old session and connect nobody.
        RunLoop::main().runUntil([&] { return daemon->activeCourseIdentifiers().size() == teachers.size(); }, kRealTimeGuard);
        runMainLoop();
    }
    std::optional<std::vector<std::shared_ptr<const OVKInstructor>>> fetch()
    {
        // The optional separates two outcomes: empty means the completion has not run, while an
        // engaged optional with an empty vector means it ran and found no instructors.
        std::optional<std::vector<std::shared_ptr<const OVKInstructor>>> fetched;
        daemon->fetchActiveInstructorsWithCompletion([&](std::vector<std::shared_ptr<const OVKInstructor>> instructors) {
            EXPECT_TRUE(RunLoop::isMainThread());
            fetched = std::move(instructors);
        });
        RunLoop::main().runUntil([&] { return fetched.has_value(); }, 30.0);
        runMainLoop();
        return fetched;
    }
    // Makes the tablet managed, with one class of the school (beacon 7) taught by `teachers`
    // (identifier, picture URL) and a resource identity for the cache to present, and makes it the
    // class that teacher() connects to. Pictures by URL are a managed class's.
    void manageClassTaughtBy(const std::vector<std::pair<std::string, std::string>>& teachersWithURLs)
    {
        // Passes a failed ASSERT in the helper on to this method, which then returns before it
        // looks for a class that was not stored.
        ASSERT_NO_FATAL_FAILURE(storeManagedClassTaughtBy(teachersWithURLs));
        runMainLoop();
        auto managed = LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(managedClass());
        ASSERT_TRUE(managed);
        // From here on teacher() names the managed class, because it reads the class string from
        // `record`.
        record = managed->copy();
    }
    // Connects the teacher `identifier` of the current class with the client token `token`.
    void connectTeacher(const std::string& token, const std::string& identifier)
    {
        // `identifier` has to be one of the leaders in the stored profile, since it is what the
        // session names as its instructor.
        teacher(token, identifier);
        // Counts teachers rather than courses, unlike connectTeacherOf(): here several teachers
        // share one class, so the number of courses would not follow the number of sessions.
        RunLoop::main().runUntil([&] { return daemon->activeInstructorUsers().size() == teachers.size(); }, kRealTimeGuard);
        runMainLoop();
        ASSERT_EQ(daemon->activeInstructorUsers().size(), teachers.size());
    }

    std::size_t pictureFailureLines() const
    {
        std::size_t lines = 0;
        // The comparison adds 0 or 1, so this counts matching error messages and not occurrences
        // within one message.
        for (const auto& line : log->messages(LogLevel::Error)) lines += line.find("Failed to fetch image data for instructor") != std::string::npos;
        return lines;
    }

    // Constructed with the fixture and so before SetUp() runs, which is why SetUp() can already
    // ask it for its certificate file.
    TestHTTPSServer pictureServer;
};

TEST_F(ActiveInstructorsTest, WithNoTeacherInTouchTheCompletionGetsAnEmptyArrayAndWithoutOneNothingHappens)
{
    // A null completion has to be accepted. Running the main loop afterwards gives work that the
    // call may have queued the chance to run within this test.
    daemon->fetchActiveInstructorsWithCompletion(nullptr);
    runMainLoop();
    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    // The ASSERT before this shows that the completion was called; this one shows that it got an
    // empty list.
    EXPECT_TRUE(fetched->empty());
}

TEST_F(ActiveInstructorsTest, EachActiveSessionGivesItsInstructorWithItsClassNameAndStoredPictureInTheSessionsOrder)
{
    ErrorPtr error;
    const Value::Data picture{0x89, 'P', 'N', 'G'};
    // The identifier returned here becomes Ms Lee's image identifier, so her picture is found in
    // the daemon's own store and no server is involved.
    std::optional<std::string> stored = LRNConfigurationManager::sharedManager()->storeUserImageData(picture, &error);
    ASSERT_TRUE(stored) << error->description();
    auto biology = classWithTeacher("Biology", "Ms Lee", stored);
    auto art = classWithTeacher("Art", "Mr Ng");
    // The order of these two calls matters: "A" is expected at index 0 of the result and "B" at
    // index 1.
    connectTeacherOf(biology, "A");
    connectTeacherOf(art, "B");

    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 2u);
    const auto& lee = *fetched->at(0);
    EXPECT_EQ(lee.courseName, "Biology");
    EXPECT_EQ(lee.displayName, "Ms Lee");
    EXPECT_EQ(lee.userIdentifier, "id of Ms Lee");
    EXPECT_EQ(lee.imageData, picture);
    ASSERT_TRUE(lee.sessionIdentifier);
    EXPECT_EQ(lee.sessionIdentifier->stringValue(), classStrings.at("A") + "@10.0.0.1");
    const auto& ng = *fetched->at(1);
    EXPECT_EQ(ng.courseName, "Art");
    EXPECT_EQ(ng.displayName, "Mr Ng");
    EXPECT_FALSE(ng.imageData);
    // Mr Ng has neither an image identifier nor a URL. Having no picture is not a failure, so
    // nothing may be logged for him.
    EXPECT_FALSE(log->contains("Failed to fetch image data"));
}

TEST_F(ActiveInstructorsTest, APictureThatCannotBeReadIsLoggedOnceAndLeftOut)
{
    // This test stores no image, so the identifier points at nothing and reading the picture has
    // to fail.
    connectTeacherOf(classWithTeacher("Biology", "Ms Lee", "0BADF00D-0000-4000-8000-000000000000"), "A");

    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ(fetched->front()->displayName, "Ms Lee");
    EXPECT_FALSE(fetched->front()->imageData);
    // The teacher stays in the list without a picture, and the failure gives exactly one error
    // line.
    EXPECT_EQ(pictureFailureLines(), 1u);
    EXPECT_TRUE(log->contains("Failed to fetch image data for instructor with identifier id of Ms Lee. Error: "));
}

TEST_F(ActiveInstructorsTest, APictureURLIsFetchedThroughTheResourceCacheAndOneThatCannotBeHadIsLoggedOnceAndLeftOut)
{
    // The hex escape ends before "P", which is not a hex digit, so the string starts with the byte
    // 0x89 followed by "PNG".
    const std::string png = "\x89PNG picture";
    pictureServer.setAnswer("/lee.png", {200, png});
    // One teacher for each outcome: a picture that arrives, an answer that is an HTTP error, and a
    // connection that cannot be made. The two failures take different paths and must both leave
    // their teacher in the list.
    ASSERT_NO_FATAL_FAILURE(manageClassTaughtBy({{"lee", pictureServer.url("/lee.png")},
                                                 {"ng", pictureServer.url("/missing.png")},  // the server's 404
                                                 {"ito", "https://127.0.0.1:1/closed.png"}}));  // nobody listens
    ASSERT_NO_FATAL_FAILURE(connectTeacher("A", "lee"));
    ASSERT_NO_FATAL_FAILURE(connectTeacher("B", "ng"));
    ASSERT_NO_FATAL_FAILURE(connectTeacher("C", "ito"));

    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 3u);
    // Keyed by user identifier so that the checks do not depend on the order of the result. The
    // size check after the loop would catch two entries with the same identifier or a missing one.
    std::map<std::string, std::shared_ptr<const OVKInstructor>> byTeacher;
    for (const auto& instructor : *fetched) {
        EXPECT_EQ(instructor->courseName, "Chemistry");
        byTeacher[instructor->userIdentifier.value_or("")] = instructor;
    }
    ASSERT_EQ(byTeacher.size(), 3u);
    EXPECT_EQ(byTeacher.at("lee")->imageData, Value::Data(png.begin(), png.end()));
    EXPECT_FALSE(byTeacher.at("ng")->imageData);
    EXPECT_FALSE(byTeacher.at("ito")->imageData);
    // Three teachers, one picture delivered: "ng" and "ito" each give one line and "lee" gives
    // none.
    EXPECT_EQ(pictureFailureLines(), 2u);
    EXPECT_TRUE(log->contains("Failed to fetch image data for instructor with identifier ng. Error: "));
    EXPECT_TRUE(log->contains("Failed to fetch image data for instructor with identifier ito. Error: "));
}

TEST_F(ActiveInstructorsTest, AGeneratorCancelledWhileThePictureIsFetchedEndsWith404)
{
    // A held answer keeps the download open until releaseHeldAnswers(), so the cancel below is
    // certain to come while the picture is still being fetched.
    pictureServer.setAnswer("/lee.png", {.status = 200, .body = "picture", .held = true});
    ASSERT_NO_FATAL_FAILURE(manageClassTaughtBy({{"lee", pictureServer.url("/lee.png")}}));
    auto teacherUser = record->instructorsByIdentifier().at("lee");
    ASSERT_TRUE(teacherUser->imageURL);
    // The operation is run by itself, without the daemon's fetch around it, so its own error can
    // be examined. No teacher has to connect for this.
    auto generator = std::make_shared<LRNGenerateInstructorOperation>(
        teacherUser, nullptr, GVFControlSessionIdentifier::fromString(record->groupIdentifier()->stringValue()));

    generator->start();
    // The download waits on the server then.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pictureServer.requestCount() == 1; }, 30.0));
    // Shows that the generator really waits for the picture; had it ended already, the cancel
    // would prove nothing.
    EXPECT_FALSE(generator->isFinished());
    generator->cancel();
    // The answer is released before the wait for the end, so this test accepts a generator that
    // ends only once its download does. What it requires is that the cancellation, and not the
    // late picture, decides the result.
    pictureServer.releaseHeldAnswers();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return generator->isFinished(); }, 30.0));
    ASSERT_TRUE(generator->error());
    EXPECT_TRUE(generator->error()->is(RLYErrorDomain, kRLYCancelledErrorCode)) << generator->error()->description();
    // A cancelled fetch is not a failed one, so it must not leave an error line.
    EXPECT_EQ(pictureFailureLines(), 0u);
}

TEST_F(ActiveInstructorsTest, ASessionWhoseIdentifierDoesNotParseIsLeftOut)
{
    // A well-formed session stands beside the bad one, so the test shows that one bad session does
    // not cost the others their entry.
    connectTeacherOf(classWithTeacher("Biology", "Ms Lee"), "A");
    Value::Dictionary userInfo{{std::string(OVKTaskClientSessionIdentifierUserInfoKey), "not a session identifier"},
                               {std::string(OVKTaskClientInstructorIdentifierUserInfoKey), std::string(kInstructorIdentifier)}};
    // Made by hand because teacher() builds a well-formed identifier whenever it sends one.
    auto unparsable = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
                                                 std::move(userInfo), resultClasses);
    ASSERT_TRUE(unparsable->connect());
    // Put among the teachers so that TearDown() invalidates this session too.
    teachers["unparsable"] = unparsable;
    // Waits for connected sessions and not for active courses, as this session names no class that
    // could be counted. The ASSERT on two sessions shows that the bad one is there, so its absence
    // from the result means it was skipped.
    RunLoop::main().runUntil([&] { return daemon->server()->connectedClientSessions().size() == 2; }, kRealTimeGuard);
    runMainLoop();
    ASSERT_EQ(daemon->server()->connectedClientSessions().size(), 2u);

    auto fetched = fetch();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ(fetched->front()->courseName, "Biology");
}

// The request, as the settings pane sends it, with teachers of two classes connected over TLS.
// Teachers' pictures named by a URL come from `pictureServer`, which the resource cache trusts.
class FetchActiveInstructorsRequestTest : public AdHocClassroomTest {
protected:
    void SetUp() override
    {
        // Before the resource cache is first made: it reads the trust store once.
        ::setenv("LEARNERD_HTTPS_TRUST_STORE", pictureServer.certificateAuthorityFile().c_str(), 1);
        // The result crosses the socket in these tests, so the client has to know the result's
        // class and also the classes of the objects nested in it.
        for (std::string_view name : {OVKFetchActiveInstructorsResultObject::kClassName, OVKInstructor::kClassName,
                                      GVFControlSessionIdentifier::kClassName})
            resultClasses.emplace(name);
        AdHocClassroomTest::SetUp();
    }

    TestHTTPSServer pictureServer;
};

TEST_F(FetchActiveInstructorsRequestTest, TheRequestAnswersEachTeacherInTouchWithItsClassAndAnEmptyArrayWithoutAny)
{
    enroll(1, "Biology");
    enroll(2, "Art");
    auto pane = connect();
    // A failed fetch also returns an empty vector, so the EXPECT inside is what tells a failure
    // from a true empty answer.
    const auto ask = [&] {
        auto result = fetch<OVKFetchActiveInstructorsResultObject>(*pane, std::make_shared<OVKFetchActiveInstructorsRequest>());
        EXPECT_TRUE(result);
        return result ? result->instructors : std::vector<std::shared_ptr<const OVKInstructor>>{};
    };
    EXPECT_TRUE(ask().empty());

    teacher(1);
    teacher(2);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return daemon->activeSessionIdentifiers().size() == 2; }, 30.0));
    // Takes the expected session identifiers from the daemon, keyed by class string, so that each
    // instructor can be matched to the session of its own class.
    std::map<std::string, std::string> sessionsByClass;
    for (const auto& identifier : daemon->activeSessionIdentifiers())
        sessionsByClass[identifier->groupIdentifier()->stringValue()] = identifier->stringValue();
    const auto instructors = ask();
    ASSERT_EQ(instructors.size(), 2u);
    // Keyed by class name, which makes the checks independent of the order in which the two
    // teachers connected.
    std::map<std::string, std::shared_ptr<const OVKInstructor>> byName;
    for (const auto& instructor : instructors) byName[instructor->courseName.value_or("")] = instructor;
    ASSERT_EQ(byName.size(), 2u);
    for (std::uint32_t number : {1u, 2u}) {
        // Number 1 is the teacher of Biology and number 2 that of Art, as enrolled above, so a
        // mix-up between sessions would show in the identifier, the name or the session.
        const auto& instructor = byName.at(number == 1 ? "Biology" : "Art");
        EXPECT_EQ(instructor->userIdentifier, instructorIdentifier(number));
        EXPECT_EQ(instructor->displayName, "Teacher " + std::to_string(number));
        ASSERT_TRUE(instructor->sessionIdentifier);
        EXPECT_EQ(instructor->sessionIdentifier->stringValue(), sessionsByClass.at(course(number)->stringValue()));
        EXPECT_FALSE(instructor->imageData);
    }

    ErrorPtr error;
    // Calls the validation directly with a request of another type. It has to return false and set
    // an error whose user info names "request" as the invalid parameter.
    EXPECT_FALSE(LRNFetchActiveInstructorsOperation::validateRequest(std::make_shared<OVKFetchCoursesRequest>(), &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(OVKErrorDomain, 2));
    EXPECT_EQ(error->userInfo().at(std::string(kOVKInvalidParameterErrorKey)), Value("request"));
}

// A client that gives the request up does not wait for the teachers' pictures.
TEST_F(FetchActiveInstructorsRequestTest, ACancelWhileATeachersPictureDownloadsEndsTheRequestWith404AtOnce)
{
    pictureServer.setAnswer("/lee.png", {.body = "picture", .held = true});
    ASSERT_NO_FATAL_FAILURE(storeManagedClassTaughtBy({{"lee", pictureServer.url("/lee.png")}}));
    settleConfiguration();
    // The teacher's device names the managed class's session.
    auto lee = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
                                          {{key(OVKTaskClientSessionIdentifierUserInfoKey), Value(managedClass()->stringValue() + "@10.0.0.7")},
                                           {key(OVKTaskClientInstructorIdentifierUserInfoKey), Value("lee")}},
                                          resultClasses);
    ASSERT_TRUE(lee->connect());
    clients.push_back(lee);
    // The teacher has to be active before the request is sent; otherwise there would be no
    // instructor and no picture to wait for.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return daemon->activeInstructorUsers().size() == 1; }, 30.0));
    auto pane = connect();

    auto request = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKFetchActiveInstructorsRequest>());
    pane->enqueueOperation(request);
    // One request at the server means that the daemon is now in the middle of the download.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pictureServer.requestCount() == 1; }, 30.0));
    EXPECT_FALSE(request->isFinished());
    request->cancel();
    // The picture is still held at this point, so the request can end only through the cancel.
    // Releasing the answer any earlier would let a request that waits for the download pass as
    // well.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return request->isFinished(); }, 30.0)) << "still waiting for the picture";
    ASSERT_TRUE(request->error());
    EXPECT_TRUE(request->error()->is(RLYErrorDomain, kRLYCancelledErrorCode)) << request->error()->description();
    pictureServer.releaseHeldAnswers();
}

}  // namespace
