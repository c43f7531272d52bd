#include "tests/daemon/configuration/ConfigurationManagerFixture.h"

#include <algorithm>
#include <thread>

#include "platform/foundation/DispatchQueue.h"

namespace {

using Record = LRNControlGroupEnrollmentRecord;
using SettingValue = SimulatedProfileConnection::SettingValue;

const std::string kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

std::shared_ptr<const GVFControlGroupIdentifier> group(std::uint32_t number)
{
    return GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), number);
}

SimulatedProfileConnection& profile()
{
    return *SimulatedTablet::shared()->profileConnection();
}

// A school's payload with the student "s1" in two classes.
Value::Dictionary schoolProfile(std::optional<bool> modificationAllowed)
{
    auto school = [](std::int64_t beacon, const std::string& name) {
        return Value(Value::Dictionary{{std::string(kPWEDUGroupBeaconIDKey), beacon},
                                       {std::string(kPWEDUGroupNameKey), name},
                                       {std::string(kPWEDUGroupMemberIdentifiersKey), Value::Array{"s1"}},
                                       {std::string(kPWEDUGroupLeaderIdentifiersKey), Value::Array{}}});
    };
    Value::Dictionary configuration{
        {std::string(kPWEDUOrganizationUUIDKey), kOrganization},
        {std::string(kPWEDUSingleUserIdentifierKey), "s1"},
        {std::string(kPWEDUUsersKey), Value::Array{Value(Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), "s1"}})}},
        {std::string(kPWEDUGroupsKey), Value::Array{school(3, "Biology"), school(4, "Art")}},
    };
    if (modificationAllowed) configuration[std::string(kPWEDUScreenObservationPermissionModificationAllowedKey)] = *modificationAllowed;
    return configuration;
}

class DefaultPermissionsTest : public ConfigurationManagerFixture {
protected:
    DefaultPermissionsTest()
    {
        mPermissionsObserver = NotificationCenter::defaultCenter()->addObserver(
            std::string(OVKStudentPermissionsDidChangeNotificationName), nullptr, [this](const Notification&) {
                mPermissionsChangedThreads.push_back(std::this_thread::get_id());
                mWritesAtPermissionsChanged.push_back(profile().settingWrites().size());
            });
    }
    ~DefaultPermissionsTest() override { NotificationCenter::defaultCenter()->removeObserver(mPermissionsObserver); }

    // Until every recompute so far has had its push and its notification.
    void settle()
    {
        ASSERT_TRUE(RunLoop::main().runUntil([this] { return static_cast<int>(mPermissionsChangedThreads.size()) >= mPosts; }, 10.0));
        EXPECT_EQ(static_cast<int>(mPermissionsChangedThreads.size()), mPosts);
    }

    // Turns ad-hoc operation on with the given stored classes.
    void enableAdHocWithClasses(const std::shared_ptr<LRNConfigurationManager>& manager, const std::vector<std::shared_ptr<Record>>& classes)
    {
        for (const auto& stored : classes) ASSERT_TRUE(manager->upsertEnrollmentRecord(*stored, nullptr));
        ASSERT_NO_FATAL_FAILURE(enableAdHocMode(manager));
    }

    static std::shared_ptr<Record> adHocClass(std::uint32_t number, bool tombstoned = false)
    {
        return Record::make(group(number), "Class " + std::to_string(number), std::nullopt, {}, Record::PersistentIDs{},
                            std::make_shared<OVKUser>(), tombstoned, false, false);
    }

    static std::vector<SimulatedProfileConnection::SettingWrite> writesOf(std::string_view setting)
    {
        std::vector<SimulatedProfileConnection::SettingWrite> writes = profile().settingWrites();
        std::erase_if(writes, [&](const auto& write) { return write.setting != setting; });
        return writes;
    }

    NotificationCenter::ObserverToken mPermissionsObserver;
    std::vector<std::thread::id> mPermissionsChangedThreads;
    std::vector<std::size_t> mWritesAtPermissionsChanged;
};

TEST_F(DefaultPermissionsTest, TheStudentRoleIsOnExactlyWhileAClassIsVisible)
{
    auto manager = makeManager();
    settle();
    EXPECT_EQ(profile().studentRoleEnabled(), false) << "built-ins only";

    ASSERT_NO_FATAL_FAILURE(enableAdHocWithClasses(manager, {adHocClass(5)}));
    settle();
    EXPECT_EQ(profile().studentRoleEnabled(), true) << "one visible ad-hoc class";

    ASSERT_TRUE(manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group(5), nullptr));
    settle();
    EXPECT_EQ(profile().studentRoleEnabled(), false) << "only a tombstoned class";
}

TEST_F(DefaultPermissionsTest, ManagedClassesAllowEveryFeatureAndForceObservationUnlessTheProfileLetsTheStudentChooseIt)
{
    struct Case {
        const char* name;
        std::optional<bool> modificationAllowed;
        SettingValue forced;
        SettingValue deviceWideScreenObservation;  // from "ask, not allowed"
    };
    const Case cases[] = {
        {"entry absent", std::nullopt, {1, false}, {1, true}},
        {"entry NO", false, {1, false}, {1, true}},
        {"entry YES", true, {0, false}, {0, true}},
    };
    auto manager = makeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        profile().setSetting(std::string(PWFeatureOrvellaScreenObservationAllowed), std::nullopt, {0, true});
        ASSERT_TRUE(manager->setProfileConfiguration(schoolProfile(c.modificationAllowed)));
        ASSERT_EQ(manager->configurationType(), OVKConfigurationTypeManaged);
        settle();

        std::vector<std::string> managedClasses;
        for (const auto& record : manager->groupEnrollmentRecords())
            if (record->isManaged()) managedClasses.push_back(record->groupIdentifier()->stringValue());
        // The payload's two classes and the built-in managed local class.
        ASSERT_EQ(managedClasses.size(), 3U);
        for (const std::string& configurationUUID : managedClasses) {
            SCOPED_TRACE(configurationUUID);
            for (std::string_view feature : OVKAllOrvellaPWFeatures())
                EXPECT_EQ(profile().storedSetting(feature, configurationUUID), (SettingValue{1, false})) << feature;
            EXPECT_EQ(profile().storedSetting(PWFeatureUnpromptedRemoteScreenObservationForced, configurationUUID), c.forced);
        }
        EXPECT_EQ(profile().storedSetting(PWFeatureOrvellaScreenObservationAllowed, std::nullopt), c.deviceWideScreenObservation);
    }
    // Only the two cases without the allowance wrote the device-wide permission to observe.
    EXPECT_EQ(std::ranges::count_if(writesOf(PWFeatureOrvellaScreenObservationAllowed),
                                    [](const auto& write) { return !write.configurationUUID; }),
              2);
}

TEST_F(DefaultPermissionsTest, AnAdHocClassAllowsAppsAndLinksAndKeepsTheStudentsOtherChoices)
{
    auto manager = makeManager();
    settle();
    const std::pair<std::string_view, SettingValue> choices[] = {
        {PWFeatureOrvellaOpenAppAllowed, {0, false}},
        {PWFeatureOrvellaOpenURLAllowed, {0, true}},
        {PWFeatureOrvellaLockDeviceAllowed, {0, true}},
        {PWFeatureOrvellaScreenObservationAllowed, {1, true}},
    };
    for (const auto& [setting, value] : choices) profile().setSetting(std::string(setting), std::nullopt, value);
    const std::size_t writesBefore = profile().settingWrites().size();

    ASSERT_NO_FATAL_FAILURE(enableAdHocWithClasses(manager, {adHocClass(5)}));
    settle();

    EXPECT_EQ(profile().storedSetting(PWFeatureOrvellaOpenAppAllowed, std::nullopt), (SettingValue{1, false}));
    EXPECT_EQ(profile().storedSetting(PWFeatureOrvellaOpenURLAllowed, std::nullopt), (SettingValue{1, false}));
    EXPECT_EQ(profile().storedSetting(PWFeatureOrvellaLockDeviceAllowed, std::nullopt), (SettingValue{0, true}));
    EXPECT_EQ(profile().storedSetting(PWFeatureOrvellaScreenObservationAllowed, std::nullopt), (SettingValue{1, true}));
    // Nothing was written for the class itself, nor for lock or screen anywhere but in the
    // built-in managed local class.
    const std::string managedLocalClass = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue();
    const std::vector<SimulatedProfileConnection::SettingWrite> writes = profile().settingWrites();
    for (std::size_t i = writesBefore; i < writes.size(); ++i) {
        SCOPED_TRACE(writes[i].setting);
        if (writes[i].configurationUUID == managedLocalClass) continue;
        EXPECT_FALSE(writes[i].configurationUUID);
        EXPECT_TRUE(writes[i].setting == PWFeatureOrvellaOpenAppAllowed || writes[i].setting == PWFeatureOrvellaOpenURLAllowed);
    }
}

TEST_F(DefaultPermissionsTest, TwoRecomputesPushInTheirOrderOffTheMainThreadEachFollowedByOneNotificationOnIt)
{
    storeProfileConfiguration(schoolProfile(std::nullopt));
    auto manager = makeManager();  // the first recompute: observation forced
    ASSERT_TRUE(manager->setProfileConfiguration(schoolProfile(true)));  // the second: not forced
    settle();
    ASSERT_EQ(mPosts, 2);

    // Biology's forced observation: 1 from the first push, then 0 from the second.
    std::vector<int> forced;
    for (const auto& write : writesOf(PWFeatureUnpromptedRemoteScreenObservationForced))
        if (write.configurationUUID == group(3)->stringValue()) forced.push_back(write.value.value);
    EXPECT_EQ(forced, (std::vector<int>{1, 0}));

    const std::thread::id mainThread = std::this_thread::get_id();
    for (const auto& call : profile().calls()) {
        if (call.function == "setBoolValue" || call.function == "setOrvellaStudentRoleEnabled") {
            EXPECT_NE(call.thread, mainThread) << call.function;
        }
    }
    EXPECT_EQ(mPermissionsChangedThreads, (std::vector<std::thread::id>{mainThread, mainThread}));
    // Each notification came once its own push had written everything.
    const std::size_t firstPushWrites = 3 * 5 + 2 + 1;  // three managed classes, the ad-hoc local class, device-wide
    ASSERT_EQ(mWritesAtPermissionsChanged.size(), 2U);
    EXPECT_GE(mWritesAtPermissionsChanged[0], firstPushWrites);
    EXPECT_EQ(mWritesAtPermissionsChanged[1], profile().settingWrites().size());
}

// Background work waits for the test to pump the main loop, so that the test can change the
// records between the queueing and the push.
class HeldDefaultPermissionsTest : public DefaultPermissionsTest {
protected:
    HeldDefaultPermissionsTest() { DispatchQueue::useMainRunLoopForGlobalQueue(); }
};

TEST_F(HeldDefaultPermissionsTest, APushWritesWhatItsRecomputeSawNotWhatChangedSince)
{
    storeProfileConfiguration(schoolProfile(std::nullopt));
    auto manager = makeManager();
    ASSERT_TRUE(profile().settingWrites().empty());
    // After the queueing: Biology is no longer managed and Art is gone from the table's record.
    manager->enrollmentRecordWithIdentifier(group(3))->setManaged(false);
    manager->enrollmentRecordWithIdentifier(group(4))->setGroupIdentifier(group(9));
    settle();

    for (const std::uint32_t number : {3U, 4U}) {
        SCOPED_TRACE(number);
        for (std::string_view feature : OVKAllOrvellaPWFeatures())
            EXPECT_EQ(profile().storedSetting(feature, group(number)->stringValue()), (SettingValue{1, false})) << feature;
        EXPECT_EQ(profile().storedSetting(PWFeatureUnpromptedRemoteScreenObservationForced, group(number)->stringValue()),
                  (SettingValue{1, false}));
    }
    EXPECT_FALSE(profile().storedSetting(PWFeatureOrvellaOpenAppAllowed, group(9)->stringValue()));
}

}  // namespace
