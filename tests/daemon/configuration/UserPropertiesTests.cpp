/*
 * Follows changes to a user's names, source and picture from the request to the stored record, and
 * the answers and notifications that come back. The fixture's helpers build requests, which are
 * sent from the pane or from a teacher's session; the tests then compare the operation's result or
 * error with the manager's record and stored pictures. Two observers added in SetUp gather what
 * was announced and how often the configuration was written, and both add up until a test clears
 * them or notes their value. The contact card tests reuse this fixture and move the clock by hand
 * to control when a sync runs. One test without a fixture checks how two users are compared to
 * make an update request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNFetchUserImageOperation.h"
#include "daemon/configuration/LRNSetUserPropertiesOperation.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/configuration/LRNUserPropertiesDidChangeNotification.h"
#include "daemon/configuration/OVKUserStudentAdditions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/management/GVFDevicePropertyRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUserRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedContactStore.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/FileSizeLimit.h"
#include "support/TestHTTPSServer.h"
#include "tests/daemon/configuration/AdHocClassroomTest.h"

namespace {

// What the user-properties notification said.
struct Change {
    // Stays empty when the notification carries no group identifier.
    std::string course;
    bool userIsStudent = false;
    Value::Dictionary propertiesByKey;
};

class UserPropertiesTest : public AdHocClassroomTest {
protected:
    void SetUp() override
    {
        // Before the resource cache is first made: it reads the trust store once.
        ::setenv("LEARNERD_HTTPS_TRUST_STORE", pictureServer.certificateAuthorityFile().c_str(), 1);
        AdHocClassroomTest::SetUp();
        resultClasses.insert(key(OVKSetUserImageResultObject::kClassName));
        resultClasses.insert(key(OVKFetchUserImageResultObject::kClassName));
        changeObserver = NotificationCenter::defaultCenter()->addObserver(
            key(LRNUserPropertiesDidChangeNotificationName), nullptr, [this](const Notification& notification) {
                const Value::Dictionary& info = notification.userInfo();
                Change change;
                if (auto group = info.at(key(LRNUserPropertiesCourseIdentifierKey)).objectAs<GVFControlGroupIdentifier>())
                    change.course = group->stringValue();
                change.userIsStudent = info.at(key(LRNUserPropertiesUserIsStudentKey)).boolean().value_or(false);
                // A missing course or student flag falls back to a default, but this entry is
                // dereferenced, so the notification has to carry a dictionary even when it is
                // empty.
                change.propertiesByKey = *info.at(key(LRNUserPropertiesPropertiesByKeyKey)).dictionary();
                changes.push_back(std::move(change));
            });
        // Counts the configuration updates, which the tests use to tell whether a request led to a
        // save.
        writeObserver = NotificationCenter::defaultCenter()->addObserver(
            key(LRNConfigurationManagerDidUpdateConfigurationNotificationName), nullptr, [this](const Notification&) { ++writes; });
    }
    void TearDown() override
    {
        // Both handlers capture this fixture while the notification center is shared, so they have
        // to be gone before the fixture is destroyed.
        NotificationCenter::defaultCenter()->removeObserver(changeObserver);
        NotificationCenter::defaultCenter()->removeObserver(writeObserver);
        AdHocClassroomTest::TearDown();
    }

    // Fields left unset mean "not given" and leave the stored value alone, while a field set to a
    // null value clears it. The tests fill in what they need on the returned request.
    static std::shared_ptr<OVKSetUserPropertiesRequest> setProperties(std::uint32_t number, std::string userIdentifier)
    {
        auto request = std::make_shared<OVKSetUserPropertiesRequest>();
        request->courseIdentifier = course(number);
        request->userIdentifier = std::move(userIdentifier);
        return request;
    }
    // Passing nullopt as data asks for the picture to be cleared.
    static std::shared_ptr<OVKSetUserImageRequest> setImage(std::uint32_t number, std::string userIdentifier,
                                                            std::optional<Value::Data> data)
    {
        auto request = std::make_shared<OVKSetUserImageRequest>();
        request->courseIdentifier = course(number);
        request->userIdentifier = std::move(userIdentifier);
        request->userImageData = std::move(data);
        return request;
    }
    static std::shared_ptr<OVKFetchUserImageRequest> fetchImage(std::uint32_t number, std::string userIdentifier)
    {
        auto request = std::make_shared<OVKFetchUserImageRequest>();
        request->courseIdentifier = course(number);
        request->userIdentifier = std::move(userIdentifier);
        return request;
    }
    // Looks the record up anew on each call, so it shows the state after the latest save. The
    // class must be enrolled, as the record is dereferenced unchecked.
    std::shared_ptr<OVKUser> student(std::uint32_t number) const
    {
        return manager->enrollmentRecordWithIdentifier(course(number))->groupUser();
    }
    // Enrolls class `number` with a student who has a stored picture of `bytes`; answers its key.
    std::string enrollWithPicture(std::uint32_t number, const Value::Data& bytes)
    {
        auto sam = std::make_shared<OVKUser>();
        sam->userIdentifier = std::string(kStudentIdentifier);
        sam->displayName = "Sam";
        // The picture is stored before the enrollment, because the record carries its key and not
        // its bytes.
        sam->imageIdentifier = manager->storeUserImageData(bytes, nullptr);
        EXPECT_TRUE(sam->imageIdentifier);
        enroll(number, "Class " + std::to_string(number), false, std::nullopt, sam);
        return *sam->imageIdentifier;
    }

    // A member, so it already runs when SetUp asks for its certificate authority file.
    TestHTTPSServer pictureServer;
    std::vector<Change> changes;
    std::size_t writes = 0;
    NotificationCenter::ObserverToken changeObserver;
    NotificationCenter::ObserverToken writeObserver;
};

TEST_F(UserPropertiesTest, NamesAndTheUserSourceAreSavedAndReportedAsGiven)
{
    enroll(1, "Biology");
    auto pane = connect();
    const std::string biology = course(1)->stringValue();
    // saved says whether a configuration write is expected, reported is the exact dictionary of
    // the notification, and check looks at the stored student afterwards.
    const struct {
        const char* name;
        std::function<void(OVKSetUserPropertiesRequest&)> give;
        bool saved;
        Value::Dictionary reported;
        std::function<void(const OVKUser&)> check;
    } cases[] = {
        {"only the display name, null: cleared", [](OVKSetUserPropertiesRequest& r) { r.displayName = Value::null(); }, true,
         {{key(OVKDeviceUserDisplayNameKey), Value::null()}}, [](const OVKUser& user) { EXPECT_FALSE(user.displayName); }},
        {"names, each under its device-property key",
         [](OVKSetUserPropertiesRequest& r) {
             r.givenName = Value("Samantha");
             r.phoneticFamilyName = Value("Jones");
         },
         true, {{key(OVKDeviceUserGivenNameKey), Value("Samantha")}, {key(OVKDeviceUserPhoneticFamilyNameKey), Value("Jones")}},
         [](const OVKUser& user) {
             EXPECT_EQ(user.givenName, "Samantha");
             EXPECT_EQ(user.phoneticFamilyName, "Jones");
         }},
        {"only the user source: saved, nothing reported", [](OVKSetUserPropertiesRequest& r) { r.userSource = Value("typed"); }, true, {},
         [](const OVKUser& user) { EXPECT_EQ(user.userSource, Value("typed")); }},
        {"nothing given", [](OVKSetUserPropertiesRequest&) {}, false, {}, [](const OVKUser&) {}},
    };
    // The cases run in turn on one student, so earlier changes stay: the display name cleared by
    // the first case is still missing in the later ones. Each check therefore looks only at what
    // its own request gave.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        const std::size_t writesBefore = writes;
        auto request = setProperties(1, std::string(kStudentIdentifier));
        c.give(*request);
        auto operation = send(*pane, request);
        ASSERT_FALSE(operation->error()) << operation->error()->description();
        // Success is answered with an empty value; there is no result object for this request.
        EXPECT_EQ(operation->resultObject(), Value());
        // Asks whether there was a write at all, not how many.
        EXPECT_EQ(writes > writesBefore, c.saved);
        if (!c.saved) {
            // A request that gives nothing succeeds but neither saves nor announces, so there is
            // no change to look at below.
            EXPECT_TRUE(changes.empty());
            continue;
        }
        // The case with only the user source gets here as well: it posts one notification, and its
        // dictionary is empty.
        ASSERT_EQ(changes.size(), 1U);
        EXPECT_EQ(changes[0].course, biology);
        EXPECT_TRUE(changes[0].userIsStudent);
        EXPECT_EQ(changes[0].propertiesByKey, c.reported);
        c.check(*student(1));
    }
}

TEST_F(UserPropertiesTest, ANewPictureReplacesTheOldOneAndClearingAnswersNoIdentifier)
{
    const Value::Data oldPicture{1, 2, 3}, newPicture{4, 5, 6};
    const std::string oldKey = enrollWithPicture(1, oldPicture);
    auto pane = connect();

    auto replace = setProperties(1, std::string(kStudentIdentifier));
    // The picture goes in as bytes; what the record holds afterwards is a key to the stored file.
    replace->imageData = Value(newPicture);
    ASSERT_FALSE(send(*pane, replace)->error());
    const std::optional<std::string> newKey = student(1)->imageIdentifier;
    ASSERT_TRUE(newKey);
    // A new picture gets a new key instead of overwriting the file under the old one. The old
    // picture can thus stay until the record is saved.
    EXPECT_NE(*newKey, oldKey);
    EXPECT_EQ(manager->userImageDataWithIdentifier(*newKey, nullptr), newPicture);
    EXPECT_FALSE(manager->userImageDataWithIdentifier(oldKey, nullptr));
    ASSERT_EQ(changes.size(), 1U);
    // Observers are given the identifier of the picture, not its data.
    EXPECT_EQ(changes[0].propertiesByKey, (Value::Dictionary{{key(LRNUserPropertiesImageIdentifierKey), Value(*newKey)}}));
    // A second removal would find no file, fail and be logged, so the missing message shows that
    // it happened just once.
    EXPECT_FALSE(log->contains("Failed to remove")) << "the old picture is removed once";

    // The fetch answers it.
    auto fetched = fetch<OVKFetchUserImageResultObject>(*pane, fetchImage(1, std::string(kStudentIdentifier)));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->userImageData, newPicture);

    // Set-user-image without data clears it and answers no identifier.
    changes.clear();
    auto cleared = fetch<OVKSetUserImageResultObject>(*pane, setImage(1, std::string(kStudentIdentifier), std::nullopt));
    // There is still a result object after clearing; only its identifier is missing.
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->imageIdentifier);
    EXPECT_FALSE(student(1)->imageIdentifier);
    ASSERT_EQ(changes.size(), 1U);
    // The key is present with a null value, which tells a cleared picture from one that did not
    // change.
    EXPECT_EQ(changes[0].propertiesByKey, (Value::Dictionary{{key(LRNUserPropertiesImageIdentifierKey), Value::null()}}));
    // Neither URL nor picture: no data and no error.
    auto none = fetch<OVKFetchUserImageResultObject>(*pane, fetchImage(1, std::string(kStudentIdentifier)));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->userImageData);
}

TEST_F(UserPropertiesTest, ARecordThatCannotBeSavedKeepsItsOldPictureAndTheNewOneIsRemovedAgain)
{
    const Value::Data oldPicture{1, 2, 3};
    const std::string oldKey = enrollWithPicture(1, oldPicture);
    const std::filesystem::path pictures = root / "root" / "Library" / "learnerd" / "UserImages";
    // Lists the directory itself rather than asking the manager, so that a file which no record
    // names would be seen too.
    const auto storedPictures = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(pictures)) names.push_back(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(storedPictures(), std::vector<std::string>{oldKey});
    auto pane = connect();

    auto replace = setProperties(1, std::string(kStudentIdentifier));
    replace->imageData = Value(Value::Data{4, 5, 6});
    // Two different requests can replace a picture, and both have to take the new one back when
    // the save fails.
    const std::vector<std::shared_ptr<Object>> requests{replace, setImage(1, std::string(kStudentIdentifier), Value::Data{7, 8, 9})};
    for (const auto& request : requests) {
        SCOPED_TRACE(request->className());
        std::shared_ptr<RLYTaskClientOperation> operation;
        {
            // Room for a picture, not for the records.
            FileSizeLimit full(64);
            // The three bytes of the new picture fit under the limit of 64, so the failure comes
            // afterwards, at the records. That leaves a stored picture which has to be undone. The
            // block lifts the limit before the checks.
            operation = send(*pane, request);
        }
        ASSERT_TRUE(operation->error());
        EXPECT_TRUE(operation->error()->is(OVKErrorDomain, 7)) << operation->error()->description();
        // The record held by the manager must show the old picture too, not just the files on
        // disk.
        EXPECT_EQ(student(1)->imageIdentifier, oldKey);
        EXPECT_EQ(manager->userImageDataWithIdentifier(oldKey, nullptr), oldPicture);
        EXPECT_EQ(storedPictures(), std::vector<std::string>{oldKey}) << "the new picture is gone again";
    }
    // Neither of the two failed requests may have announced a change.
    EXPECT_TRUE(changes.empty());
}

TEST_F(UserPropertiesTest, APictureIdentifierThatIsNoFileNameReadsAndDeletesNothing)
{
    // A picture key that came from elsewhere, and one whose picture is gone.
    const std::filesystem::path recordsFile = root / "root" / "Library" / "learnerd" / "AdHocEnrollmentRecords.plist";
    // From the UserImages directory the first key would lead to the records file beside it. The
    // second is a well-formed identifier that no stored picture has.
    for (const std::string& badKey : {std::string("../AdHocEnrollmentRecords.plist"), UUID::random().string()}) {
        SCOPED_TRACE(badKey);
        auto sam = std::make_shared<OVKUser>();
        sam->userIdentifier = std::string(kStudentIdentifier);
        sam->imageIdentifier = badKey;
        enroll(1, "Biology", false, std::nullopt, sam);
        ASSERT_TRUE(std::filesystem::exists(recordsFile));
        auto pane = connect();

        auto fetched = send(*pane, fetchImage(1, std::string(kStudentIdentifier)));
        // Both an error and a result without data are accepted here; what matters is that no bytes
        // come back.
        const auto result = fetched->resultObject().objectAs<OVKFetchUserImageResultObject>();
        EXPECT_FALSE(result && result->userImageData) << "nothing is read";

        auto replace = setProperties(1, std::string(kStudentIdentifier));
        replace->imageData = Value(Value::Data{7, 7});
        auto operation = send(*pane, replace);
        EXPECT_FALSE(operation->error()) << "a failed delete is only logged";
        // The message ends with the identifier from the record, so each pass finds its own line.
        EXPECT_TRUE(log->contains("Failed to remove student image for enrollment record. Image identifier " + badKey));
        // This is the file that would have been deleted had the first key been followed as a path.
        EXPECT_TRUE(std::filesystem::exists(recordsFile));
        EXPECT_TRUE(manager->enrollmentRecordWithIdentifier(course(1))) << "the records are still read";
    }
}

TEST_F(UserPropertiesTest, TheRequestsRefuseUnknownMembersManagedClassesAndWhatATeacherMayNotChange)
{
    enroll(1, "Biology");
    enroll(2, "Art");
    auto pane = connect();
    auto biologyTeacher = teacher(1);
    // The assertions return from this lambda only, so after a failure the test goes on with the
    // next request.
    const auto expectError = [](const std::shared_ptr<RLYTaskClientOperation>& operation, std::string_view domain, std::int64_t code) {
        ASSERT_TRUE(operation->isFinished());
        ASSERT_TRUE(operation->error());
        EXPECT_TRUE(operation->error()->is(domain, code)) << operation->error()->description();
    };

    // Neither the student nor a teacher of the class.
    auto stranger = send(*pane, setProperties(1, "nobody"));
    // The three kinds of request answer an unknown member with the same domain and code, and the
    // user info carries the identifier that was not found.
    expectError(stranger, OVKErrorDomain, 12);
    EXPECT_EQ(stranger->error()->userInfo().at(key(kOVKItemNameErrorKey)), Value("nobody"));
    expectError(send(*pane, setImage(1, "nobody", std::nullopt)), OVKErrorDomain, 12);
    expectError(send(*pane, fetchImage(1, "nobody")), OVKErrorDomain, 12);

    // A managed class (the built-in managed local class): its changes would be lost.
    auto managed = setProperties(1, std::string(kStudentIdentifier));
    managed->courseIdentifier = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier();
    managed->displayName = Value("Renamed");
    // The refusal depends on the class named in the request, although the session itself may
    // change ad-hoc classes.
    expectError(send(*pane, managed), OVKErrorDomain, 5);
    auto managedImage = setImage(1, std::string(kStudentIdentifier), Value::Data{1});
    managedImage->courseIdentifier = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier();
    expectError(send(*pane, managedImage), OVKErrorDomain, 5);

    // Validation: the fields in their order, and a name of another kind.
    auto noUser = setProperties(1, "x");
    // Two required fields are missing at once. The error names request.userIdentifier, which shows
    // that it is checked before the course.
    noUser->userIdentifier.reset();
    noUser->courseIdentifier = nullptr;
    auto missing = send(*pane, noUser);
    expectError(missing, OVKErrorDomain, 2);
    EXPECT_EQ(missing->error()->userInfo().at(key(kOVKInvalidParameterErrorKey)), Value("request.userIdentifier"));
    auto numberName = setProperties(1, std::string(kStudentIdentifier));
    // A name may be a string or null; a number is refused, and the error names the field.
    numberName->familyName = Value(5);
    auto wrongKind = send(*pane, numberName);
    expectError(wrongKind, OVKErrorDomain, 2);
    EXPECT_EQ(wrongKind->error()->userInfo().at(key(kOVKInvalidParameterErrorKey)), Value("request.familyName"));

    // A teacher's session: names and picture fetches are the pane's own; its picture only in its
    // own class.
    const std::size_t writesBefore = writes;
    auto rename = setProperties(1, std::string(kStudentIdentifier));
    rename->displayName = Value("Taken over");
    // The error domain shows where a request was stopped. The session does not serve the rename
    // and the fetch to a teacher at all, whereas the picture for class 2 is served and then
    // refused because of the user.
    expectError(biologyTeacher->send(rename), RLYErrorDomain, kRLYRequestNotServedErrorCode);
    expectError(biologyTeacher->send(fetchImage(1, std::string(kStudentIdentifier))), RLYErrorDomain, kRLYRequestNotServedErrorCode);
    // The teacher of class 2 really exists, but from a session of class 1 the answer is the same
    // as for an unknown member.
    expectError(biologyTeacher->send(setImage(2, instructorIdentifier(2), Value::Data{9})), OVKErrorDomain, 12);
    // Covers the three refused requests together: nothing was written, and the name is the old
    // one.
    EXPECT_EQ(writes, writesBefore);
    EXPECT_EQ(student(1)->displayName, "Sam");

    changes.clear();
    // Same kind of request as the refused one, now for the teacher's own identifier in the
    // session's own class.
    auto own = biologyTeacher->send(setImage(1, instructorIdentifier(1), Value::Data{9, 9}));
    ASSERT_FALSE(own->error()) << own->error()->description();
    const auto ownResult = own->resultObject().objectAs<OVKSetUserImageResultObject>();
    ASSERT_TRUE(ownResult && ownResult->imageIdentifier);
    // The identifier in the answer has to be the one that was saved for this teacher, so that the
    // client can use it.
    EXPECT_EQ(manager->enrollmentRecordWithIdentifier(course(1))->instructorsByIdentifier().at(instructorIdentifier(1))->imageIdentifier,
              ownResult->imageIdentifier);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_FALSE(changes[0].userIsStudent) << "a teacher's change";
}

TEST_F(UserPropertiesTest, ATeachersPictureURLIsFetchedThroughTheResourceCacheAndACancelEndsWith404)
{
    // The same four bytes are served as the body and expected back, so the data must pass through
    // unchanged.
    const Value::Data picture{0x89, 'P', 'N', 'G'};
    pictureServer.setAnswer("/teacher.png", {.body = std::string(picture.begin(), picture.end())});
    // Held until the test releases them: each cancel comes while its download waits, however slow
    // the machine, and answers at once.
    pictureServer.setAnswer("/slow.png", {.body = "slow", .held = true});
    pictureServer.setAnswer("/later.png", {.body = "later", .held = true});
    // Pictures by URL are a managed class's, fetched with the school's resource identity.
    auto utility = OVKCredentialStoreUtility::sharedUtility();
    // The identity has to be stored first, since the profile below refers to it by its persistent
    // ID.
    auto resources = utility->createIdentityWithCommonName("mdm: resources", nullptr);
    ASSERT_TRUE(resources);
    const auto resourcesID = utility->addItem(*resources, LRNConfigurationManager::kCredentialAccessGroup);
    ASSERT_TRUE(resourcesID);
    // The identifier doubles as the name. Without a URL the entry is left out altogether, as for
    // s1.
    const auto user = [](const char* identifier, std::optional<std::string> url) {
        Value::Dictionary dictionary{{key(kPWEDUUserIdentifierKey), Value(identifier)}, {key(kPWEDUUserNameKey), Value(identifier)}};
        if (url) dictionary[key(kPWEDUUserImageURLKey)] = Value(*url);
        return Value(std::move(dictionary));
    };
    // One class with beacon ID 7, which the requests below address. Its student is s1, and each of
    // its three teachers has a URL that leads to a different answer of the server.
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{
        {key(kPWEDUOrganizationUUIDKey), Value(std::string(kOrganization))},
        {key(kPWEDUSingleUserIdentifierKey), Value("s1")},
        {key(kPWEDUResourcePayloadCertificatePersistentIDKey), Value(*resourcesID)},
        {key(kPWEDUUsersKey), Value(Value::Array{user("s1", std::nullopt), user("t1", pictureServer.url("/teacher.png")),
                                                 user("slow", pictureServer.url("/slow.png")), user("later", pictureServer.url("/later.png"))})},
        {key(kPWEDUGroupsKey), Value(Value::Array{Value(Value::Dictionary{
                                   {key(kPWEDUGroupBeaconIDKey), Value(7)},
                                   {key(kPWEDUGroupNameKey), Value("Biology")},
                                   {key(kPWEDUGroupMemberIdentifiersKey), Value(Value::Array{Value("s1")})},
                                   {key(kPWEDUGroupLeaderIdentifiersKey), Value(Value::Array{Value("t1"), Value("slow"), Value("later")})}})})}}));
    settleConfiguration();
    auto pane = connect();

    auto fetched = fetch<OVKFetchUserImageResultObject>(*pane, fetchImage(7, "t1"));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->userImageData, picture);
    // The count starts here: the two cancelled downloads below are recognised by the second and
    // third request.
    EXPECT_EQ(pictureServer.requestCount(), 1U);

    // Cancelled while the download is under way: it ends then, and the answer that comes later is dropped.
    auto slow = LRNFetchUserImageOperation::make(fetchImage(7, "slow"), LRNTaskOperationContext::managedLMQContext(), {});
    // Made and started by hand without a session, so the cancel below acts directly on the
    // operation that downloads.
    slow->start();
    // Waits until the server has the request; a cancel before that would not meet a download under
    // way. The 30 seconds are just an upper limit.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pictureServer.requestCount() == 2; }, 30.0));
    slow->cancel();
    // The answer is still held at this point, so the operation can end only because of the cancel.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return slow->isFinished(); }, 30.0)) << "still waiting for the download";
    ASSERT_TRUE(slow->error());
    EXPECT_TRUE(slow->error()->is(RLYErrorDomain, kRLYCancelledErrorCode)) << slow->error()->description();
    // Its download goes on to its end; the next one to that server waits behind it.
    pictureServer.releaseHeldAnswers();

    // The same over the local socket: the client's cancel reaches the operation that serves it.
    auto remote = std::make_shared<RLYTaskClientOperation>(fetchImage(7, "later"));
    pane->enqueueOperation(remote);
    // The third request shows that the operation serving the client has begun its download, so
    // there is something for the client's cancel to reach.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pictureServer.requestCount() == 3; }, 30.0));
    remote->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return remote->isFinished(); }, 30.0)) << "still waiting for the download";
    ASSERT_TRUE(remote->error()) << "the picture arrived all the same";
    // The client sees the same domain and code as the operation that was cancelled directly.
    EXPECT_TRUE(remote->error()->is(RLYErrorDomain, kRLYCancelledErrorCode)) << remote->error()->description();
    pictureServer.releaseHeldAnswers();
}

TEST(UserUpdateRequestTest, NamesThatDifferAreCopiedOrClearedAndPicturesAreComparedByTheirData)
{
    OVKUser stored;
    // The phonetic names and the user source are left unset, so the cases can tell a field that is
    // absent on both sides from one that differs.
    stored.userIdentifier = "sam";
    stored.displayName = "Sam";
    stored.givenName = "Sam";
    stored.familyName = "Jones";
    stored.userImageData = Value::Data{1, 2};
    const auto course = GVFControlGroupIdentifier::make(UUID::random(), 3);

    // change turns a copy of the stored user into the wanted state, and check looks at the request
    // that would lead there.
    const struct {
        const char* name;
        std::function<void(OVKUser&)> change;
        std::function<void(const OVKSetUserPropertiesRequest&)> check;
    } cases[] = {
        {"equal users", [](OVKUser&) {},
         [](const OVKSetUserPropertiesRequest& r) {
             // Unset rather than null: a null here would clear the field when the request is
             // carried out.
             EXPECT_FALSE(r.displayName || r.givenName || r.familyName || r.phoneticGivenName || r.phoneticFamilyName || r.userSource ||
                          r.imageData);
         }},
        {"another given name", [](OVKUser& u) { u.givenName = "Samantha"; },
         [](const OVKSetUserPropertiesRequest& r) {
             EXPECT_EQ(r.givenName, Value("Samantha"));
             EXPECT_FALSE(r.displayName || r.familyName);
         }},
        {"a name the other lacks", [](OVKUser& u) { u.familyName.reset(); },
         [](const OVKSetUserPropertiesRequest& r) { EXPECT_EQ(r.familyName, Value::null()); }},
        {"another picture", [](OVKUser& u) { u.userImageData = Value::Data{3}; },
         [](const OVKSetUserPropertiesRequest& r) { EXPECT_EQ(r.imageData, Value(Value::Data{3})); }},
        {"no picture", [](OVKUser& u) { u.userImageData.reset(); },
         [](const OVKSetUserPropertiesRequest& r) { EXPECT_EQ(r.imageData, Value::null()); }},
        {"a user source", [](OVKUser& u) { u.userSource = Value(OVKUser::kMeCardUserSource); },
         [](const OVKSetUserPropertiesRequest& r) { EXPECT_EQ(r.userSource, Value(OVKUser::kMeCardUserSource)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied anew for each case, so the changes do not add up.
        std::shared_ptr<OVKUser> other = stored.copy();
        c.change(*other);
        // Starts as false, so a true for equal users must have been set by the call.
        bool equal = false;
        // A request comes back even when there is nothing to change. The flag is what tells the
        // caller whether sending it has a point.
        auto request = lrn_requestToUpdateWithUser(stored, *other, course, &equal);
        ASSERT_TRUE(request);
        EXPECT_EQ(equal, std::string_view(c.name) == "equal users");
        EXPECT_TRUE(request->courseIdentifier->isEqual(*course));
        // The request is addressed to the stored user in the given course; the other user supplies
        // just the values.
        EXPECT_EQ(request->userIdentifier, "sam");
        c.check(*request);
    }
}


// The owner's card as the contact store holds it, and the students made from it.
class ContactCardSyncTest : public UserPropertiesTest {
protected:
    static SimulatedContactStore& contacts() { return *SimulatedTablet::shared()->contactStore(); }
    static Contact card(std::string givenName, std::string familyName)
    {
        Contact contact;
        // The same identifier each time, so a new card counts as a change to the owner's contact
        // and not as another person.
        contact.identifier = "me";
        contact.givenName = std::move(givenName);
        contact.familyName = std::move(familyName);
        return contact;
    }
    // A student as the owner's card made it.
    static std::shared_ptr<OVKUser> cardStudent(std::string givenName, std::string familyName)
    {
        auto student = std::make_shared<OVKUser>();
        student->userIdentifier = std::string(kStudentIdentifier);
        // Copied rather than moved, because both names are used again for the display name, "Sam
        // Jones" for "Sam" and "Jones".
        student->givenName = givenName;
        student->familyName = familyName;
        student->displayName = givenName + " " + familyName;
        // This source marks the student as made from the card. The sync goes by it, so a student
        // without it is left alone.
        student->userSource = Value(OVKUser::kMeCardUserSource);
        return student;
    }
    // Counts the delayed calls still waiting for this manager under this name, which shows how
    // many syncs are scheduled but have not run.
    std::size_t pendingSyncs() const { return RunLoop::main().pendingPerformCount(manager.get(), "updateMeCardInfo"); }
    // The main loop carries out what is queued here, so the count has to be taken before the loop
    // runs.
    static std::size_t queuedOperations() { return RLYOperationQueue::ovk_backgroundQueue()->operations().size(); }
};

TEST_F(ContactCardSyncTest, ABurstOfCardChangesMakesOneSyncThatUpdatesOnlyTheClassesMadeFromTheCard)
{
    // Sets the starting card and lets 0.2 s pass, so that the sync it causes is over before the
    // classes exist and cannot disturb the counts below.
    contacts().setMeContact(card("Sam", "Jones"));
    runMainLoop();
    clock->advance(0.2);
    runMainLoop();
    enroll(1, "Biology", false, std::nullopt, cardStudent("Sam", "Jones"));
    enroll(2, "Art");  // a student typed in, not made from the card

    // An equal card: no operation.
    manager->updateMeCardInfo();
    EXPECT_EQ(queuedOperations(), 0U);

    // Two changes 0.1 s apart: one sync, 0.2 s after the first.
    contacts().setMeContact(card("Samantha", "Jones"));
    // Running the loop delivers the change, which schedules a sync. It has to happen between the
    // two changes for each to schedule its own.
    runMainLoop();
    clock->advance(0.1);
    contacts().setMeContact(card("Samantha", "Smith"));
    runMainLoop();
    EXPECT_EQ(pendingSyncs(), 2U);
    // With the first change at 0 s and the second at 0.1 s, the syncs are due at 0.2 s and 0.3 s.
    // This step reaches 0.15 s, before both; the next one reaches 0.21 s, between them.
    clock->advance(0.05);
    runMainLoop();
    EXPECT_EQ(student(1)->familyName, "Jones") << "not yet";
    // Leaves only what the sync itself announces to be counted below.
    changes.clear();
    clock->advance(0.06);  // past the first one's 0.2 s, before the second one's
    runMainLoop();
    EXPECT_EQ(pendingSyncs(), 0U) << "the first sync cancels the later one";
    EXPECT_EQ(student(1)->givenName, "Samantha");
    // This sync was scheduled when the name was still Jones. It finds Smith because the card is
    // read when the sync runs, which is why the later one can be dropped.
    EXPECT_EQ(student(1)->familyName, "Smith");
    // The display name is made again from the two new names.
    EXPECT_EQ(student(1)->displayName, "Samantha Smith");
    // One notification for one class: both names change in a single update, and class 2 causes
    // none.
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].course, course(1)->stringValue());
    EXPECT_EQ(student(2)->displayName, "Sam");
    // The typed-in student never had a given name, and the sync must not bring one in from the
    // card.
    EXPECT_FALSE(student(2)->givenName);
}

TEST_F(ContactCardSyncTest, ADifferingStudentIsUpdatedByOneOperationWithTheManagedLocalContext)
{
    // Student and card differ in the family name alone, which is enough for an update.
    enroll(1, "Biology", false, std::nullopt, cardStudent("Sam", "Jones"));
    contacts().setMeContact(card("Sam", "Smith"));
    // Straight away, before the loop runs it.
    manager->updateMeCardInfo();
    // Taken before the loop runs, while the operation is still queued. Keeping the pointer lets
    // its end be checked later.
    const auto queued = RLYOperationQueue::ovk_backgroundQueue()->operations();
    ASSERT_EQ(queued.size(), 1U);
    auto operation = std::dynamic_pointer_cast<LRNSetUserPropertiesOperation>(queued[0]);
    ASSERT_TRUE(operation);
    EXPECT_TRUE(operation->context()->isLocalSession());
    // The context belongs to the built-in managed local class, although the student to be changed
    // is in class 1. The class to update comes from the request, not from the context.
    EXPECT_EQ(operation->context()->enrollmentRecord()->groupIdentifier()->stringValue(),
              GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue());
    runMainLoop();
    // Running the loop is enough to finish it; no session or client takes part.
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(student(1)->familyName, "Smith");
}

TEST_F(ContactCardSyncTest, AManagedClassIsNeverChangedByTheSync)
{
    // A managed class whose student the school's profile describes as made from the owner's card.
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{
        {key(kPWEDUOrganizationUUIDKey), Value(std::string(kOrganization))},
        {key(kPWEDUSingleUserIdentifierKey), Value("s1")},
        {key(kPWEDUUsersKey), Value(Value::Array{Value(Value::Dictionary{{key(kPWEDUUserIdentifierKey), Value("s1")},
                                                                         {key(kPWEDUUserNameKey), Value("Sam")},
                                                                         {"userSource", Value(OVKUser::kMeCardUserSource)}})})},
        {key(kPWEDUGroupsKey), Value(Value::Array{Value(Value::Dictionary{
                                   {key(kPWEDUGroupBeaconIDKey), Value(7)},
                                   {key(kPWEDUGroupNameKey), Value("Biology")},
                                   {key(kPWEDUGroupMemberIdentifiersKey), Value(Value::Array{Value("s1")})}})})}}));
    // The profile has to be settled before its class is looked up.
    settleConfiguration();
    auto record = manager->enrollmentRecordWithIdentifier(course(7));
    // Makes sure that the class is a candidate in every other respect: visible, with a student
    // marked as made from the card. Being managed is then the one thing left that keeps the sync
    // away.
    ASSERT_TRUE(record && record->isManaged() && record->isVisible());
    ASSERT_TRUE(record->groupUser() && record->groupUser()->isMeCardUser());

    contacts().setMeContact(card("Samantha", "Smith"));
    manager->updateMeCardInfo();
    // The card and the student differ, which for an ad-hoc class would have queued an operation.
    EXPECT_EQ(queuedOperations(), 0U);
    runMainLoop();
    // Checked after the loop as well, in case the change of the card itself had led to an update.
    EXPECT_EQ(manager->enrollmentRecordWithIdentifier(course(7))->groupUser()->displayName, "Sam");
}

TEST_F(UserPropertiesTest, ASubscribedTeacherHearsTheStudentsNewName)
{
    enroll(1, "Biology");
    auto pane = connect();
    auto biologyTeacher = teacher(1);
    auto subscription = std::make_shared<GVFDevicePropertyNotificationSubscriptionRequest>();
    // Subscribes to the one property that is changed below.
    subscription->propertyKeys = {key(OVKDeviceUserDisplayNameKey)};
    auto subscribed = std::make_shared<RLYTaskClientOperation>(subscription);
    std::vector<Value::Dictionary> heard;
    // Writes into heard by reference, so heard has to outlive the deliveries made while this test
    // runs the loop.
    subscribed->setNotificationHandler([&](RLYTaskClientOperation&, const std::string&, const Value::Dictionary& userInfo) {
        heard.push_back(userInfo);
    });
    biologyTeacher->session()->enqueueOperation(subscribed);
    // Lets the subscription reach the daemon before the rename; a change made earlier could go
    // unheard.
    runMainLoop();

    auto rename = setProperties(1, std::string(kStudentIdentifier));
    rename->displayName = Value("Samantha");
    ASSERT_FALSE(send(*pane, rename)->error());
    // The news may arrive through the session or through the subscription's own handler, and
    // either will do. Searching the printed form keeps the check independent of how the dictionary
    // is laid out.
    const auto namedSamantha = [&] {
        for (const auto& userInfo : biologyTeacher->notifications())
            if (Value(userInfo.second).description().find("Samantha") != std::string::npos) return true;
        for (const auto& userInfo : heard)
            if (Value(userInfo).description().find("Samantha") != std::string::npos) return true;
        return false;
    };
    // The notification comes after the rename has been answered, so the loop runs until it is
    // there, for 5 seconds at most.
    EXPECT_TRUE(RunLoop::main().runUntil(namedSamantha, 5.0));
}

}  // namespace
