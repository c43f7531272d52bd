#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/configuration/LRNUserPropertiesDidChangeNotification.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNDevicePropertyObserver.h"
#include "daemon/core/LRNFetchDevicePropertiesOperation.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/management/GVFConstants.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFDevicePropertyRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "support/EntitlementPolicy.h"
#include "support/RequestValidationCases.h"
#include "support/WorkerThread.h"

namespace {

using Record = LRNControlGroupEnrollmentRecord;

std::shared_ptr<const GVFControlGroupIdentifier> course(std::uint32_t groupID)
{
    return GVFControlGroupIdentifier::make(UUID::fromString("3C9E0B7A-51D4-4A8E-9F26-7B1D0C5E8A43").value(), groupID);
}

// A local client of the daemon that keeps the device-property changes it is sent.
class Client : public RLYTaskClientSessionDelegate {
public:
    void didReceiveNotification(RLYTaskClientSession&, const std::string& name, const Value::Dictionary& userInfo) override
    {
        if (name == GVFDevicePropertiesDidChangeNotificationName) changes.push_back(userInfo);
    }
    void clientSessionDidConnect(RLYTaskClientSession&) override {}
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr&) override {}
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr&) override {}

    // The values sent for `key`, in order.
    std::vector<Value> valuesOf(std::string_view key) const
    {
        std::vector<Value> values;
        for (const auto& change : changes)
            if (auto found = change.find(key); found != change.end()) values.push_back(found->second);
        return values;
    }

    std::shared_ptr<RLYTaskClientSession> session;
    std::vector<Value::Dictionary> changes;
};

class DevicePropertyRequestTest : public CoreTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser({{"com.quillon.learnerd-access", Value(true)}}));
        daemon = LRNDaemon::make([](int) {});
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
    }
    void TearDown() override
    {
        for (const auto& client : clients) client->session->invalidate();
        runMainLoop();
    }

    // A local client speaking for a session of `classString` (none: the managed local class).
    std::shared_ptr<Client> connect(std::optional<std::string> classString, std::optional<std::string> instructor = std::nullopt)
    {
        Value::Dictionary userInfo;
        if (classString) userInfo[std::string(OVKTaskClientSessionIdentifierUserInfoKey)] = *classString + "@10.0.0.2";
        if (instructor) userInfo[std::string(OVKTaskClientInstructorIdentifierUserInfoKey)] = *instructor;
        auto client = std::make_shared<Client>();
        client->session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
                                                     std::move(userInfo), {std::string(GVFDevicePropertiesResultObject::kClassName)});
        client->session->setDelegate(client);
        EXPECT_TRUE(client->session->connect());
        // Served: the device model observes the device from the first connection on.
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                auto served = daemon->server()->clientSessionWithUUID(client->session->sessionUUID());
                return served && served->isConnected();
            },
            5.0));
        runMainLoop();
        clients.push_back(client);
        return client;
    }

    // Sends the request and waits for its end.
    std::shared_ptr<RLYTaskClientOperation> send(Client& client, std::shared_ptr<Object> request)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        client.session->enqueueOperation(operation);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 5.0));
        return operation;
    }
    std::shared_ptr<const GVFDevicePropertiesResultObject> fetch(Client& client, std::vector<std::string> keys)
    {
        auto request = std::make_shared<GVFFetchDevicePropertiesRequest>();
        request->propertyKeys = std::move(keys);
        auto operation = send(client, request);
        EXPECT_FALSE(operation->error()) << operation->error()->description();
        return operation->resultObject().objectAs<GVFDevicePropertiesResultObject>();
    }

    // An open subscription of `keys`, once the daemon has registered it.
    std::shared_ptr<RLYTaskClientOperation> subscribe(Client& client, std::vector<std::string> keys)
    {
        auto request = std::make_shared<GVFDevicePropertyNotificationSubscriptionRequest>();
        request->propertyKeys = std::move(keys);
        auto operation = std::make_shared<RLYTaskClientOperation>(request);
        const std::size_t registered = registeredSubscriptions();
        client.session->enqueueOperation(operation);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return registeredSubscriptions() > registered; }, 5.0));
        return operation;
    }
    std::size_t registeredSubscriptions() const
    {
        return std::ranges::count_if(log->messages(LogLevel::Info), [](const std::string& message) {
            return message.ends_with("enqueued operation: LRNDevicePropertyNotificationSubscriptionOperation");
        });
    }
    bool isSubscribed(const Client& client, std::string_view key) const
    {
        const auto& contexts = daemon->subscriptionContextsBySessionUUID();
        auto found = contexts.find(client.session->sessionUUID());
        return found != contexts.end() && found->second->isSubscribedToPropertyKey(key);
    }

    static ErrorPtr errorFor(const GVFDevicePropertiesResultObject& result, std::string_view key)
    {
        auto found = result.errorsByPropertyKey.find(key);
        return found == result.errorsByPropertyKey.end() ? nullptr : found->second;
    }
    static bool isPropertyNameError(const ErrorPtr& error)
    {
        return error && error->domain() == RLYErrorDomain && error->code() == kRLYInvalidParameterErrorCode &&
               error->userInfo().at(std::string(kRLYInvalidParameterErrorKey)) == Value("propertyName");
    }

    std::shared_ptr<LRNDaemon> daemon;
    std::vector<std::shared_ptr<Client>> clients;
};

TEST_F(DevicePropertyRequestTest, AFetchAnswersPublishedPropertiesAndAnErrorForEachOtherKey)
{
    auto teacher = connect(course(1)->stringValue());
    // A teacher's lock with its passcode is up.
    NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidLockNotification), nullptr,
                                              {{std::string(LRNLockLongRunningOperationPasscodeKey), Value("4711")}});
    runMainLoop();
    ASSERT_EQ(LRNDevice::currentDevice()->managementLockPasscode(), "4711");

    auto result = fetch(*teacher, {"name", "bogus", "managementLockPasscode", "volume"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->valuesByPropertyKey,
              (Value::Dictionary{{"name", *LRNDevice::currentDevice()->valueForPropertyKey("name")},
                                 {"volume", *LRNDevice::currentDevice()->valueForPropertyKey("volume")}}));
    EXPECT_EQ(result->errorsByPropertyKey.size(), 2U);
    EXPECT_TRUE(isPropertyNameError(errorFor(*result, "bogus")));
    EXPECT_TRUE(isPropertyNameError(errorFor(*result, "managementLockPasscode")));
    EXPECT_TRUE(log->contains("bogus"));
}

TEST_F(DevicePropertyRequestTest, AFetchWithoutKeysIsRefusedAndOnlyItsOwnRequestClassIsServed)
{
    auto client = connect(std::nullopt);
    auto operation = send(*client, std::make_shared<GVFFetchDevicePropertiesRequest>());
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->domain(), RLYErrorDomain);
    EXPECT_EQ(operation->error()->code(), kRLYInvalidParameterErrorCode);
    EXPECT_EQ(operation->error()->userInfo().at(std::string(kRLYInvalidParameterErrorKey)), Value("request.propertyKeys"));

    const RequestValidationCase cases[] = {
        {"another request", &LRNFetchDevicePropertiesOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request"}};
    expectRequestValidation(cases);
}

TEST_F(DevicePropertyRequestTest, UserKeysComeFromTheSessionsClassItsTeacherAndTheManager)
{
    auto manager = LRNConfigurationManager::sharedManager();
    ASSERT_TRUE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), Value(true)}}));
    auto utility = OVKCredentialStoreUtility::sharedUtility();
    Record::PersistentIDs anchors;
    for (const char* name : {"leader: A", "leader: B", "leader: C"}) {
        auto identity = utility->createIdentityWithCommonName(name, nullptr);
        ASSERT_TRUE(identity);
        auto persistentID = utility->addItem(*identity->certificate(), LRNConfigurationManager::kCredentialAccessGroup);
        ASSERT_TRUE(persistentID);
        anchors.push_back(*persistentID);
    }
    auto student = std::make_shared<OVKUser>();
    student->displayName = "Sam Reyes";
    student->givenName = "Sam";
    student->imageIdentifier = "student-picture";
    auto teacher = std::make_shared<OVKUser>();
    teacher->userIdentifier = "t1";
    teacher->imageIdentifier = "teacher-picture";
    auto record = Record::make(course(1), "Biology", std::nullopt, {{"t1", teacher}}, anchors, student, false, false, false);
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record, nullptr));
    runMainLoop();

    Value::Array fingerprints;
    for (const auto& certificate : manager->trustedAnchorCertificatesForGroupIdentifier(course(1)))
        fingerprints.emplace_back(*OVKCredentialStoreUtility::getCertificateFingerprint(certificate));
    ASSERT_EQ(fingerprints.size(), 3U);

    const std::vector<std::pair<std::string_view, Value>> enrolled{
        {OVKDeviceUserIdentifierKey, Value(*manager->adHocUserIdentifierForCourseWithIdentifier(course(1)))},
        {OVKDeviceUserDisplayNameKey, Value("Sam Reyes")},
        {OVKDeviceUserGivenNameKey, Value("Sam")},
        {OVKDeviceUserFamilyNameKey, Value::null()},
        {OVKDeviceStudentImageIdentifierKey, Value("student-picture")},
        {OVKDeviceInstructorImageIdentifierKey, Value("teacher-picture")},
        {OVKDeviceStagedAdHocIdentityFingerprintKey, Value::null()},
        {OVKDeviceTrustedAnchorCertificateFingerprintsKey, Value(fingerprints)},
    };
    // A class the student is not in: no record, so no names and no identifier.
    const std::vector<std::pair<std::string_view, Value>> stranger{
        {OVKDeviceUserIdentifierKey, Value::null()},
        {OVKDeviceUserDisplayNameKey, Value::null()},
        {OVKDeviceStudentImageIdentifierKey, Value::null()},
        {OVKDeviceInstructorImageIdentifierKey, Value::null()},
        {OVKDeviceTrustedAnchorCertificateFingerprintsKey, Value(Value::Array{})},
    };
    const struct {
        const char* name;
        std::shared_ptr<Client> client;
        const std::vector<std::pair<std::string_view, Value>>& expected;
    } cases[] = {
        {"the class's own teacher", connect(course(1)->stringValue(), "t1"), enrolled},
        {"a class without a record", connect(course(9)->stringValue(), "t1"), stranger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys;
        for (const auto& [key, value] : c.expected) keys.emplace_back(key);
        auto result = fetch(*c.client, keys);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->errorsByPropertyKey.empty());
        for (const auto& [key, value] : c.expected) {
            auto found = result->valuesByPropertyKey.find(key);
            ASSERT_NE(found, result->valuesByPropertyKey.end()) << key;
            EXPECT_EQ(found->second, value) << key;
        }
    }
}

TEST_F(DevicePropertyRequestTest, AVolumeChangeReachesTheSubscribersOfEveryClassButNeverTheLockPasscode)
{
    auto first = connect(course(1)->stringValue());
    auto second = connect(course(2)->stringValue());
    auto watcher = connect(course(3)->stringValue());
    auto volumeOfFirst = subscribe(*first, {"volume"});
    auto volumeOfSecond = subscribe(*second, {"volume"});
    std::vector<std::string> everything(OVKDevice::allPropertyKeys().begin(), OVKDevice::allPropertyKeys().end());
    everything.emplace_back(OVKDevice::kManagementLockPasscodeKey);  // asked for, never granted
    auto all = subscribe(*watcher, everything);
    ASSERT_FALSE(volumeOfFirst->isFinished());

    SimulatedTablet::shared()->mediaService()->setVolume(0.75F);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !first->valuesOf("volume").empty() && !second->valuesOf("volume").empty(); }, 5.0));
    EXPECT_EQ(first->valuesOf("volume"), second->valuesOf("volume"));

    // The teacher's lock goes up with its passcode and comes down again.
    NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidLockNotification), nullptr,
                                              {{std::string(LRNLockLongRunningOperationPasscodeKey), Value("4711")}});
    runMainLoop();
    ASSERT_EQ(LRNDevice::currentDevice()->managementLockPasscode(), "4711");
    NotificationCenter::defaultCenter()->post(std::string(LRNLockLongRunningOperationDidUnlockNotification));
    runMainLoop();
    SimulatedTablet::shared()->mediaService()->setVolume(0.25F);  // a barrier: every change before it has been sent
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watcher->valuesOf("volume").size() == 2; }, 5.0));
    for (const auto& change : watcher->changes) {
        EXPECT_FALSE(change.contains(OVKDevice::kManagementLockPasscodeKey));
        for (const auto& [key, value] : change) EXPECT_NE(value, Value("4711")) << key;
    }
}

TEST_F(DevicePropertyRequestTest, AKeyStaysSubscribedUntilEverySubscriptionOfItEndsAndACancelEndsOnceWith404)
{
    auto client = connect(course(1)->stringValue());
    auto twice = subscribe(*client, {"volume", "volume"});
    auto once = subscribe(*client, {"volume", "name"});
    ASSERT_TRUE(isSubscribed(*client, "volume"));

    twice->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return twice->isFinished(); }, 5.0));
    runMainLoop();
    ASSERT_TRUE(twice->error());
    EXPECT_EQ(twice->error()->code(), kRLYCancelledErrorCode);
    EXPECT_TRUE(isSubscribed(*client, "volume"));
    EXPECT_TRUE(isSubscribed(*client, "name"));

    once->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return once->isFinished(); }, 5.0));
    runMainLoop();
    EXPECT_EQ(once->error()->code(), kRLYCancelledErrorCode);
    EXPECT_FALSE(daemon->subscriptionContextsBySessionUUID().contains(client->session->sessionUUID()));
}

// Hears what the observer reports, with the thread it came on.
class RecordingDelegate final : public LRNDevicePropertyObserverDelegate {
public:
    struct Report {
        std::string key;
        Value value;
        std::shared_ptr<const GVFControlGroupIdentifier> course;
        friend bool operator==(const Report& a, const Report& b)
        {
            const bool sameCourse = a.course == b.course || (a.course && b.course && a.course->isEqual(*b.course));
            return a.key == b.key && a.value == b.value && sameCourse;
        }
    };
    void didObserveChangeForKey(LRNDevicePropertyObserver&, std::string_view key, const Value& value,
                                const std::shared_ptr<const GVFControlGroupIdentifier>& course) override
    {
        reports.push_back({std::string(key), value, course});
    }
    std::vector<Report> reports;
};

void postUserChange(const std::shared_ptr<const GVFControlGroupIdentifier>& group, bool isStudent, Value::Dictionary properties)
{
    NotificationCenter::defaultCenter()->post(std::string(LRNUserPropertiesDidChangeNotificationName), nullptr,
                                              {{std::string(LRNUserPropertiesCourseIdentifierKey), Value(std::shared_ptr<const Object>(group))},
                                               {std::string(LRNUserPropertiesUserIsStudentKey), Value(isStudent)},
                                               {std::string(LRNUserPropertiesPropertiesByKeyKey), Value(std::move(properties))}});
}

TEST_F(DevicePropertyRequestTest, UserChangesAreReportedAsTheStudentsNamesAndEitherPicture)
{
    auto observer = LRNDevicePropertyObserver::make();
    auto delegate = std::make_shared<RecordingDelegate>();
    observer->setDelegate(delegate);
    using Report = RecordingDelegate::Report;
    const struct {
        const char* name;
        bool isStudent;
        Value::Dictionary properties;
        std::vector<Report> reported;
    } cases[] = {
        {"the student's display name", true, {{std::string(OVKDeviceUserDisplayNameKey), Value("Sam")}},
         {{std::string(OVKDeviceUserDisplayNameKey), Value("Sam"), course(4)}}},
        {"a teacher's display name", false, {{std::string(OVKDeviceUserDisplayNameKey), Value("Ms Lee")}}, {}},
        {"a teacher's picture", false, {{"imageIdentifier", Value("new-picture")}},
         {{std::string(OVKDeviceInstructorImageIdentifierKey), Value("new-picture"), course(4)}}},
        {"the student's picture removed", true, {{"imageIdentifier", Value::null()}},
         {{std::string(OVKDeviceStudentImageIdentifierKey), Value::null(), course(4)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->reports.clear();
        postUserChange(course(4), c.isStudent, c.properties);
        EXPECT_EQ(delegate->reports, c.reported);
    }

    // A device change: its key and value, for every class.
    delegate->reports.clear();
    SimulatedTablet::shared()->deviceInformationService()->setDeviceName("Lab tablet 7");
    LRNDevice::currentDevice()->startObservingChanges();
    runMainLoop();
    EXPECT_TRUE(std::ranges::count(delegate->reports, Report{"name", Value("Lab tablet 7"), nullptr}) == 1);
    LRNDevice::currentDevice()->stopObservingChanges();
}

TEST_F(DevicePropertyRequestTest, AStudentNameChangePostedOffTheMainThreadReachesOnlyThatClassesSubscribers)
{
    WorkerThread worker;
    auto inClass = connect(course(1)->stringValue());
    auto otherClass = connect(course(2)->stringValue());
    subscribe(*inClass, {std::string(OVKDeviceUserDisplayNameKey)});
    subscribe(*otherClass, {std::string(OVKDeviceUserDisplayNameKey)});

    worker.execute([] { postUserChange(course(1), true, {{std::string(OVKDeviceUserDisplayNameKey), Value("Sam")}}); });
    worker.drain();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !inClass->changes.empty(); }, 5.0));
    EXPECT_EQ(inClass->changes, (std::vector<Value::Dictionary>{{{std::string(OVKDeviceUserDisplayNameKey), Value("Sam")}}}));
    // The other class's session has heard nothing by the time a device change reaches it.
    subscribe(*otherClass, {"volume"});
    SimulatedTablet::shared()->mediaService()->setVolume(0.1F);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !otherClass->valuesOf("volume").empty(); }, 5.0));
    EXPECT_TRUE(otherClass->valuesOf(OVKDeviceUserDisplayNameKey).empty());
}

}  // namespace
