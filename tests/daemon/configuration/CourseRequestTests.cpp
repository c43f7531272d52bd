/*
 * Checks the requests about classes a student is in: their permissions, the lists of classes,
 * which classes have a teacher connected, and changes to a class's properties. Requests come from
 * a local client session or from a teacher's session tied to one class, and the same request may
 * be served for one and refused for the other. Results are compared with the simulated device's
 * settings and with the manager's enrollment records, both read in the same process. Several tests
 * count notifications or setting writes, so they take a baseline before the step they judge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNActiveStudentCoursesSubscriptionOperation.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlGroupRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/EntitlementPolicy.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestTeacher.h"
#include "tests/daemon/configuration/AdHocClassroomTest.h"

namespace {

using SettingValue = SimulatedProfileConnection::SettingValue;

// Reaches the settings of the shared simulated device, where a test can plant a value before a
// request and read back what the daemon stored. The writes are kept as a growing list, so tests
// compare against its earlier length.
SimulatedProfileConnection& profile()
{
    return *SimulatedTablet::shared()->profileConnection();
}

class CourseRequestTest : public AdHocClassroomTest {
protected:
    void SetUp() override
    {
        AdHocClassroomTest::SetUp();
        // Adds the result classes these requests answer with, including the objects nested in
        // them, to the base fixture's set. This happens in SetUp because the tests open their
        // sessions afterwards.
        for (std::string_view name : {OVKFetchCoursePermissionsResultObject::kClassName, OVKFeaturePermissionResultObject::kClassName,
                                      OVKFetchCoursesResultObject::kClassName, OVKCourse::kClassName,
                                      GVFFetchControlGroupIdentifiersResultObject::kClassName,
                                      OVKFetchActiveStudentCourseIdentifiersResultObject::kClassName})
            resultClasses.insert(key(name));
    }

    // The permission is a small bit set: 1 allows the feature and 2 asks the student first, so 3
    // means allowed after asking. A null group addresses the device-wide permission instead of a
    // class's.
    static std::shared_ptr<OVKSetCoursePermissionRequest> setPermission(std::string_view feature, std::uint64_t permission,
                                                                         std::shared_ptr<const GVFControlGroupIdentifier> group)
    {
        auto request = std::make_shared<OVKSetCoursePermissionRequest>();
        request->feature = std::string(feature);
        request->permission = permission;
        request->courseIdentifier = std::move(group);
        return request;
    }
    // A null group asks for the device-wide permissions.
    static std::shared_ptr<OVKFetchCoursePermissionsRequest> fetchPermissions(std::shared_ptr<const GVFControlGroupIdentifier> group)
    {
        auto request = std::make_shared<OVKFetchCoursePermissionsRequest>();
        request->courseIdentifier = std::move(group);
        return request;
    }
};

TEST_F(CourseRequestTest, PermissionsAreReadPerKindOfClassAndDeviceWideWithoutOne)
{
    auto pane = connect();
    // No class but the built-ins, which are hidden: the device-wide permissions.
    profile().setSetting(key(PWFeatureOrvellaLockDeviceAllowed), std::nullopt, {1, true});
    auto deviceWide = fetch<OVKFetchCoursePermissionsResultObject>(*pane, fetchPermissions(nullptr));
    ASSERT_TRUE(deviceWide);
    // The answer has one entry for each known feature, including those that were never set, so a
    // client need not handle gaps.
    ASSERT_EQ(deviceWide->permissionsByFeature.size(), OVKAllOrvellaPWFeatures().size());
    EXPECT_EQ(deviceWide->permissionsByFeature.at(key(PWFeatureOrvellaLockDeviceAllowed))->permission, 3U);
    EXPECT_TRUE(deviceWide->permissionsByFeature.at(key(PWFeatureOrvellaLockDeviceAllowed))->modifiable);

    // A managed class: nothing is the student's to change.
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{
        {key(kPWEDUOrganizationUUIDKey), kOrganization},
        {key(kPWEDUSingleUserIdentifierKey), "s1"},
        {key(kPWEDUUsersKey), Value::Array{Value::Dictionary{{key(kPWEDUUserIdentifierKey), "s1"}}}},
        {key(kPWEDUGroupsKey), Value::Array{Value::Dictionary{{key(kPWEDUGroupBeaconIDKey), 7},
                                                              {key(kPWEDUGroupNameKey), "Biology"},
                                                              {key(kPWEDUGroupMemberIdentifiersKey), Value::Array{"s1"}}}}}}));
    runMainLoop();
    auto managed = fetch<OVKFetchCoursePermissionsResultObject>(*pane, fetchPermissions(course(7)));
    ASSERT_TRUE(managed);
    // The device-wide lock setting from above still asks first and reads as 3 there, yet the
    // managed class reads 1 for each feature. The student's own choice does not carry over to it.
    for (const auto& [feature, permission] : managed->permissionsByFeature) {
        SCOPED_TRACE(feature);
        EXPECT_FALSE(permission->modifiable);
        EXPECT_EQ(permission->permission, 1U);
    }

    // A class the student is not in.
    auto unknown = send(*pane, fetchPermissions(course(99)));
    ASSERT_TRUE(unknown->error());
    EXPECT_TRUE(unknown->error()->is(OVKErrorDomain, 12));
    EXPECT_EQ(unknown->error()->userInfo().at(key(kOVKItemNameErrorKey)), Value(course(99)->stringValue()));
}

// Each case sets a permission for one class, then checks the stored setting, where it was written,
// the notification, and what a client reads back. The refusals after the loop must write nothing
// at all.
TEST_F(CourseRequestTest, SettingAPermissionStoresItWhereItsFeatureSaysAndOnlyWhenTheStudentMay)
{
    enroll(5, "Art");
    auto pane = connect();
    int permissionsChanged = 0;
    // The observer counts into a local variable, so it has to be removed before the test returns.
    auto observer = NotificationCenter::defaultCenter()->addObserver(std::string(OVKStudentPermissionsDidChangeNotificationName), nullptr,
                                                                     [&](const Notification&) { ++permissionsChanged; });
    // The low bit goes into the setting's value and the next bit into its asking flag. So 3 is
    // stored as {1, true} and 1 as {1, false}. A 2 is stored as {0, true} and reads back as 0,
    // because asking counts for nothing when the feature is not allowed.
    const struct {
        const char* name;
        std::string_view feature;
        std::uint64_t permission;
        SettingValue stored;     // device-wide
        std::uint64_t fetched;   // as the class's permission reads afterwards
    } cases[] = {
        {"ask for lock", PWFeatureOrvellaLockDeviceAllowed, 3, {1, true}, 3},
        {"ask alone is no permission", PWFeatureOrvellaLockDeviceAllowed, 2, {0, true}, 0},
        {"never observe the screen", PWFeatureOrvellaScreenObservationAllowed, 0, {0, false}, 0},
        {"always open links", PWFeatureOrvellaOpenURLAllowed, 1, {1, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters run on over the cases, so each case measures from where the one before it
        // ended.
        const int changesBefore = permissionsChanged;
        const std::size_t writesBefore = profile().settingWrites().size();
        auto operation = send(*pane, setPermission(c.feature, c.permission, course(5)));
        EXPECT_FALSE(operation->error());
        EXPECT_EQ(profile().storedSetting(c.feature, std::nullopt), c.stored);
        const auto writes = profile().settingWrites();
        // Looks only at the writes this case added. A write without a configuration identifier is
        // device-wide, so a permission set for an ad-hoc class is not kept with that class.
        for (std::size_t i = writesBefore; i < writes.size(); ++i) EXPECT_FALSE(writes[i].configurationUUID) << "device-wide";
        EXPECT_EQ(permissionsChanged, changesBefore + 1);
        auto read = fetch<OVKFetchCoursePermissionsResultObject>(*pane, fetchPermissions(course(5)));
        EXPECT_EQ(read->permissionsByFeature.at(key(c.feature))->permission, c.fetched);
    }
    NotificationCenter::defaultCenter()->removeObserver(observer);

    // Refused: a managed class (the built-in managed local class), a feature of no product
    // feature, and a missing field.
    const std::size_t writesBefore = profile().settingWrites().size();
    // The student may not change a managed class, and the error names the feature that was
    // refused.
    auto managed = send(*pane, setPermission(PWFeatureOrvellaLockDeviceAllowed, 3, GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()));
    ASSERT_TRUE(managed->error());
    EXPECT_TRUE(managed->error()->is(OVKErrorDomain, 111));
    EXPECT_EQ(managed->error()->userInfo().at(key(kOVKPWFeatureErrorKey)), Value(key(PWFeatureOrvellaLockDeviceAllowed)));
    // No class is given here, so the refusal comes from the feature itself and not from the kind
    // of class.
    auto other = send(*pane, setPermission(PWFeatureOrvellaUnpromptedScreenObservationForced, 1, nullptr));
    ASSERT_TRUE(other->error());
    EXPECT_TRUE(other->error()->is(OVKErrorDomain, 111));
    EXPECT_EQ(profile().settingWrites().size(), writesBefore);

    auto noPermission = setPermission(PWFeatureOrvellaLockDeviceAllowed, 1, nullptr);
    // The helper always fills in a permission, so it is taken out again to make the field truly
    // missing. Zero would not do, because it is a valid permission.
    noPermission->permission.reset();
    auto missing = send(*pane, noPermission);
    ASSERT_TRUE(missing->error());
    EXPECT_TRUE(missing->error()->is(RLYErrorDomain, 2));
    EXPECT_EQ(missing->error()->userInfo().at(key(kRLYInvalidParameterErrorKey)), Value("request.permission"));
}

// Reading and setting are served differently by the kind of session: a teacher may see what the
// student allows but may not change it.
TEST_F(CourseRequestTest, ATeachersSessionReadsPermissionsButCannotSetOne)
{
    enroll(5, "Art");
    // Allowed, but only after asking. This is the state a teacher would gain from changing, and it
    // must be unchanged at the end.
    profile().setSetting(key(PWFeatureOrvellaScreenObservationAllowed), std::nullopt, {1, true});
    auto art = teacher(5);
    auto read = art->send(fetchPermissions(course(5)));
    ASSERT_FALSE(read->error()) << read->error()->description();
    EXPECT_EQ(read->resultObject().objectAs<OVKFetchCoursePermissionsResultObject>()
                  ->permissionsByFeature.at(key(PWFeatureOrvellaScreenObservationAllowed))
                  ->permission,
              3U);

    // Neither its own class's permission nor a device-wide one: it would let itself observe the
    // screen without the student being asked.
    const std::size_t writesBefore = profile().settingWrites().size();
    // The null pointer is written with its full type because the elements of a braced list in a
    // range loop must all have one type.
    for (const auto& group : {course(5), std::shared_ptr<const GVFControlGroupIdentifier>()}) {
        SCOPED_TRACE(group ? "its class" : "device-wide");
        auto operation = art->send(setPermission(PWFeatureOrvellaScreenObservationAllowed, 1, group));
        ASSERT_TRUE(operation->error());
        // The request is not served to this session at all, a different answer from the 111 a
        // local client gets for a permission it may not change.
        EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYRequestNotServedErrorCode)) << operation->error()->description();
    }
    EXPECT_EQ(profile().settingWrites().size(), writesBefore);
    EXPECT_EQ(profile().storedSetting(PWFeatureOrvellaScreenObservationAllowed, std::nullopt), (SettingValue{1, true}));
}

TEST_F(CourseRequestTest, CoursesAndClassIdentifiersListWhatTheStudentIsIn)
{
    auto pane = connect();
    auto identifiers = fetch<GVFFetchControlGroupIdentifiersResultObject>(*pane, std::make_shared<GVFFetchControlGroupIdentifiersRequest>());
    ASSERT_TRUE(identifiers);
    // The two built-in classes are hidden. They count among the identifiers, but the list of
    // courses fetched next stays empty.
    EXPECT_EQ(identifiers->groupIdentifiers.size(), 2U) << "the built-in local classes";
    EXPECT_TRUE(fetch<OVKFetchCoursesResultObject>(*pane, std::make_shared<OVKFetchCoursesRequest>())->courses.empty());

    enroll(1, "Biology");
    // The last argument makes this a class the student has left. Its record exists, yet the course
    // list must hold Biology alone.
    enroll(2, "Left class", true);
    auto courses = fetch<OVKFetchCoursesResultObject>(*pane, std::make_shared<OVKFetchCoursesRequest>());
    ASSERT_EQ(courses->courses.size(), 1U);
    EXPECT_TRUE(courses->courses[0]->courseIdentifier->isEqual(*course(1)));
    EXPECT_EQ(courses->courses[0]->courseName, "Biology");
    EXPECT_FALSE(courses->courses[0]->managed);
    ASSERT_TRUE(courses->courses[0]->instructorsByIdentifier.contains(instructorIdentifier(1)));
    EXPECT_EQ(courses->courses[0]->instructorsByIdentifier.at(instructorIdentifier(1))->displayName, "Teacher 1");
    ASSERT_TRUE(courses->courses[0]->courseUser);
    EXPECT_EQ(courses->courses[0]->courseUser->displayName, "Sam");
    identifiers = fetch<GVFFetchControlGroupIdentifiersResultObject>(*pane, std::make_shared<GVFFetchControlGroupIdentifiersRequest>());
    // Compared with the manager's own count, so the check does not depend on how many built-in
    // classes there are.
    EXPECT_EQ(identifiers->groupIdentifiers.size(), manager->enrolledControlGroupIdentifiers().size());

    ErrorPtr error;
    // Calls the validator directly with a request of the wrong class. It must refuse with the
    // invalid parameter code and fill in the error, not treat the object as the type it expects.
    EXPECT_FALSE(LRNRequestDispatchTable::shared().entryForRequestClassName(GVFFetchControlGroupIdentifiersRequest::kClassName)->validate(
        std::make_shared<OVKEmptyRequest>(), &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(RLYErrorDomain, 2));
}

TEST_F(CourseRequestTest, ActiveCoursesFollowTeachersThatComeAndGoAndTheSubscriptionForwardsEachChange)
{
    enroll(1, "Biology");
    enroll(2, "Art");
    auto pane = connect();
    // The subscription stays open, so it is enqueued by hand and not sent with a helper that waits
    // for its end. Its handler is set first, so that no change can arrive unheard.
    auto subscription = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKActiveStudentCoursesSubscriptionRequest>());
    std::vector<Value::Dictionary> forwarded;
    subscription->setNotificationHandler([&](RLYTaskClientOperation&, const std::string& name, const Value::Dictionary& userInfo) {
        if (name == OVKActiveStudentCoursesDidChangeNotificationName) forwarded.push_back(userInfo);
    });
    pane->enqueueOperation(subscription);
    const auto active = [&] {
        // Each call makes a new request and so gives the state at that moment, to set beside what
        // the subscription has forwarded.
        return fetch<OVKFetchActiveStudentCourseIdentifiersResultObject>(*pane, std::make_shared<OVKFetchActiveStudentCourseIdentifiersRequest>());
    };
    // Makes two lists comparable without relying on the order in which the daemon reports the
    // classes.
    const auto sorted = [](const auto& identifiers) {
        std::vector<std::string> strings;
        for (const auto& identifier : identifiers) strings.push_back(identifier->stringValue());
        std::ranges::sort(strings);
        return strings;
    };
    const auto none = active();
    EXPECT_TRUE(none->activeCourseIdentifiers.empty());
    EXPECT_TRUE(none->activeInstructorIdentifiers.empty());
    // The fetch above went out after the subscription on the same session, so its answer has given
    // an opening notification time to arrive. There must be none.
    EXPECT_TRUE(forwarded.empty()) << "nothing at start";

    auto biology = teacher(1);
    auto art = teacher(2);
    // At least two changes are expected, one for each teacher that connects. More are accepted, so
    // the checks below look at the last one.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return forwarded.size() >= 2; }, 5.0));
    auto both = active();
    EXPECT_EQ(sorted(both->activeCourseIdentifiers), (std::vector<std::string>{course(1)->stringValue(), course(2)->stringValue()}));
    std::vector<std::string> instructors = both->activeInstructorIdentifiers;
    std::ranges::sort(instructors);
    EXPECT_EQ(instructors, (std::vector<std::string>{instructorIdentifier(1), instructorIdentifier(2)}));
    // This reference points into the vector and holds only until the next notification is added,
    // so its uses end before the loop is turned again.
    const Value::Dictionary& latest = forwarded.back();
    ASSERT_TRUE(latest.at(key(OVKActiveStudentCourseIdentifierStringsUserInfoKey)).array());
    EXPECT_EQ(latest.at(key(OVKActiveStudentCourseIdentifierStringsUserInfoKey)).array()->size(), 2U);
    ASSERT_TRUE(latest.at(key(OVKActiveInstructorIdentifiersUserInfoKey)).array());
    EXPECT_EQ(latest.at(key(OVKActiveInstructorIdentifiersUserInfoKey)).array()->size(), 2U);

    // One teacher leaves.
    const std::size_t before = forwarded.size();
    art->session()->invalidate();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return forwarded.size() > before; }, 5.0));
    auto one = active();
    EXPECT_EQ(sorted(one->activeCourseIdentifiers), std::vector<std::string>{course(1)->stringValue()});
    EXPECT_EQ(one->activeInstructorIdentifiers, std::vector<std::string>{instructorIdentifier(1)});
    // Each notification carries the whole current list, not the difference: after Art's teacher
    // leaves it names Biology alone.
    EXPECT_EQ(forwarded.back().at(key(OVKActiveStudentCourseIdentifierStringsUserInfoKey)),
              Value(Value::Array{Value(course(1)->stringValue())}));

    // Cancelled: it ends with the task layer's 404 and forwards nothing more.
    subscription->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return subscription->isFinished(); }, 5.0));
    ASSERT_TRUE(subscription->error());
    EXPECT_TRUE(subscription->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    const std::size_t afterCancel = forwarded.size();
    biology->session()->invalidate();
    // Waits until the daemon has really lost the last teacher. Without this, the unchanged number
    // of forwarded notifications could simply mean that nothing had happened yet.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return daemon->countOfConnectedRemoteClientSessions() == 0; }, 5.0));
    runMainLoop();
    EXPECT_TRUE(active()->activeCourseIdentifiers.empty());
    EXPECT_EQ(forwarded.size(), afterCancel);
}

// Runs the daemon's operation directly, without a client or a session. Starting it after the
// cancel must bring it to its end with the cancelled code instead of leaving it open.
TEST_F(CourseRequestTest, ASubscriptionCancelledBeforeItsBodyEndsAtOnce)
{
    auto operation = LRNActiveStudentCoursesSubscriptionOperation::make(std::make_shared<OVKActiveStudentCoursesSubscriptionRequest>(),
                                                                        nullptr, {});
    operation->cancel();
    operation->start();
    runMainLoop();
    ASSERT_TRUE(operation->isFinished());
    ASSERT_TRUE(operation->error());
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    // A later change reaches nothing of it.
    NotificationCenter::defaultCenter()->post(std::string(OVKActiveStudentCoursesDidChangeNotificationName));
    runMainLoop();
}

// Walks one pair of classes through a series of edits, so later steps build on earlier ones:
// Biology's anchors and description change first, then Art's name. A field that is left unset in a
// request must leave the stored value alone.
TEST_F(CourseRequestTest, CoursePropertiesChangeOnlyWhatTheyNameAndOnlyForTheClassOwnTeacherOrALocalClient)
{
    auto utility = OVKCredentialStoreUtility::sharedUtility();
    // Each call creates a new identity and returns its certificate's encoded bytes, so
    // certificates from separate calls differ.
    auto anchor = [&](const char* name) {
        auto identity = utility->createIdentityWithCommonName(name, nullptr);
        return identity->certificate()->der();
    };
    // The old anchor goes into the access group the manager itself uses, so that the manager can
    // find it and remove it later.
    const auto oldAnchorID = utility->addItem(*Certificate::fromDER(anchor("leader: Old"), nullptr), LRNConfigurationManager::kCredentialAccessGroup);
    ASSERT_TRUE(oldAnchorID);
    // Biology holds the old and the school's anchor, Art the school's alone. Replacing Biology's
    // anchors thus leaves the old one without a user while the school's still has one.
    enroll(1, "Biology", false, Record::PersistentIDs{*oldAnchorID, *schoolAnchorID});
    enroll(2, "Art");  // the school's anchor alone
    auto pane = connect();
    std::size_t writes = 0;
    // Each update notification stands for one store of the configuration. The observer is added
    // after both enrollments, so these do not count.
    auto observer = NotificationCenter::defaultCenter()->addObserver(
        std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName), nullptr, [&](const Notification&) { ++writes; });

    // Only the class is filled in. Each step then sets just the fields it wants to change.
    auto request = [](std::uint32_t number) {
        auto set = std::make_shared<OVKSetCoursePropertiesRequest>();
        set->courseIdentifier = course(number);
        return set;
    };
    // The same name alone: nothing is stored.
    auto sameName = request(1);
    sameName->courseName = "Biology";
    auto biologyTeacher = teacher(1);
    auto artTeacher = teacher(2);
    EXPECT_FALSE(biologyTeacher->send(sameName)->error());
    EXPECT_EQ(writes, 0U);

    // The class's own teacher: a description is stored, new anchors replace the old ones, and the
    // replaced one that no class uses any more leaves the credential store; the school's, which
    // the other class still uses, stays.
    auto own = request(1);
    // The description has three states: unset leaves the stored text alone, a text replaces it,
    // and a null value clears it.
    own->courseDescription = Value("Cells and plants");
    own->anchorCertificates = std::vector<Value::Data>{anchor("leader: New A"), anchor("leader: New B")};
    auto ownEnd = biologyTeacher->send(own);
    EXPECT_FALSE(ownEnd->error()) << ownEnd->error()->description();
    auto biology = manager->enrollmentRecordWithIdentifier(course(1));
    EXPECT_EQ(biology->groupDescription(), "Cells and plants");
    // Two anchors before and two new ones sent give two, not four: the list is replaced as a
    // whole.
    ASSERT_EQ(biology->trustedAnchorCertificatePersistentIDs()->size(), 2U);
    EXPECT_FALSE(utility->copyCertificateWithPersistentID(*oldAnchorID));
    EXPECT_TRUE(utility->copyCertificateWithPersistentID(*schoolAnchorID));
    const std::size_t writesAfterOwn = writes;
    auto sameDescription = request(1);
    sameDescription->courseDescription = Value("Cells and plants");
    EXPECT_FALSE(biologyTeacher->send(sameDescription)->error());
    // Unlike the equal name above, which stored nothing, an equal description is not compared
    // first and causes another store.
    EXPECT_GT(writes, writesAfterOwn) << "an equal description is stored all the same";

    // Another class's teacher: as if the class did not exist.
    auto foreign = request(2);
    foreign->courseName = "Taken over";
    auto refused = biologyTeacher->send(foreign);
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is(OVKErrorDomain, 12));
    // The record is read again from the manager, to show that the refusal changed nothing.
    EXPECT_EQ(manager->enrollmentRecordWithIdentifier(course(2))->groupName(), "Art");

    // A local client may edit any ad-hoc class; the null description clears it.
    auto local = request(2);
    local->courseName = "Art history";
    EXPECT_FALSE(send(*pane, local)->error());
    EXPECT_EQ(manager->enrollmentRecordWithIdentifier(course(2))->groupName(), "Art history");
    auto clear = request(1);
    // An explicit null, unlike an unset field, is a change and removes the text.
    clear->courseDescription = Value::null();
    EXPECT_FALSE(send(*pane, clear)->error());
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(course(1))->groupDescription());

    // A bad certificate: nothing stored, the good one before it stays in the store.
    const std::size_t itemsBefore = biology->trustedAnchorCertificatePersistentIDs()->size();
    auto bad = request(1);
    // The valid certificate stands first on purpose. It is accepted before the second one fails,
    // so an unchanged record shows that the anchors are replaced all together or not at all.
    bad->anchorCertificates = std::vector<Value::Data>{anchor("leader: Fine"), Value::Data{0x30, 0x03, 0x01}};
    auto badEnd = send(*pane, bad);
    ASSERT_TRUE(badEnd->error());
    EXPECT_TRUE(badEnd->error()->is(OVKErrorDomain, 20));
    EXPECT_EQ(manager->enrollmentRecordWithIdentifier(course(1))->trustedAnchorCertificatePersistentIDs()->size(), itemsBefore);
    EXPECT_TRUE(log->contains("Failed to initialize certificate"));

    // Validation, and a managed class.
    const struct {
        const char* name;
        std::function<void(OVKSetCoursePropertiesRequest&)> change;
        const char* keyPath;
    } invalid[] = {
        {"no course", [](OVKSetCoursePropertiesRequest& r) { r.courseIdentifier = nullptr; }, "request.courseIdentifier"},
        {"an empty name", [](OVKSetCoursePropertiesRequest& r) { r.courseName = ""; }, "courseName"},
        {"no certificates", [](OVKSetCoursePropertiesRequest& r) { r.anchorCertificates = std::vector<Value::Data>{}; }, "certificates"},
        {"a description that is no text", [](OVKSetCoursePropertiesRequest& r) { r.courseDescription = Value(5); }, "request.courseDescription"},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.name);
        // A new request for each case keeps an earlier change from being the one that is reported.
        auto set = request(1);
        c.change(*set);
        auto end = send(*pane, set);
        ASSERT_TRUE(end->error());
        EXPECT_TRUE(end->error()->is(RLYErrorDomain, 2));
        EXPECT_EQ(end->error()->userInfo().at(key(kRLYInvalidParameterErrorKey)), Value(c.keyPath));
    }
    auto managedClass = std::make_shared<OVKSetCoursePropertiesRequest>();
    // The class is named directly, since the helper above builds ad-hoc class identifiers from
    // numbers. Even a local client, which may edit any ad-hoc class, is refused here.
    managedClass->courseIdentifier = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier();
    managedClass->courseName = "Renamed";
    auto managedEnd = send(*pane, managedClass);
    ASSERT_TRUE(managedEnd->error());
    EXPECT_TRUE(managedEnd->error()->is(OVKErrorDomain, 5));
    // The observer holds a reference to the local counter, so it must go before the test returns.
    NotificationCenter::defaultCenter()->removeObserver(observer);
}

}  // namespace
