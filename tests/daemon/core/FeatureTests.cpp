#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNScreenObserveFeature.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/PWConstants.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/SimulatedTabletRoot.h"

namespace {

using Record = LRNControlGroupEnrollmentRecord;
using SettingValue = SimulatedProfileConnection::SettingValue;

enum class RecordKind { None, AdHoc, Managed };

const char* kindName(RecordKind kind)
{
    switch (kind) {
    case RecordKind::None: return "no record";
    case RecordKind::AdHoc: return "ad-hoc";
    case RecordKind::Managed: return "managed";
    }
    return "?";
}

std::shared_ptr<Record> makeRecord(RecordKind kind)
{
    if (kind == RecordKind::None) return nullptr;
    return Record::make(GVFControlGroupIdentifier::make(UUID::random(), 12), "Biology", std::nullopt, {}, std::nullopt, nullptr,
                        false, kind == RecordKind::Managed, false);
}

std::optional<std::string> configurationUUIDOf(const std::shared_ptr<Record>& record)
{
    if (!record) return std::nullopt;
    return record->groupIdentifier()->stringValue();
}

// Features on the shared tablet's profile service, as the daemon runs them.
class FeatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::shared_ptr<SimulatedTablet> tablet = mRoot.tablet();
        ASSERT_TRUE(tablet);
        profile = tablet->profileConnection();
    }

    void set(std::string_view setting, std::optional<std::string> configurationUUID, int value, bool ask = false)
    {
        profile->setSetting(std::string(setting), std::move(configurationUUID), SettingValue{value, ask});
    }

    // The configuration UUID of the last class-form read (null for none); absent when there was none.
    std::optional<Value> lastClassReadUUID() const
    {
        std::optional<Value> uuid;
        for (const auto& call : profile->calls()) {
            if (call.function != "effectiveBoolValueForSetting") continue;
            if (auto found = call.arguments.find("ConfigurationUUID"); found != call.arguments.end()) uuid = found->second;
        }
        return uuid;
    }

    SimulatedTabletRoot mRoot;
    TestLogSink::Installation mLog = TestLogSink::install();
    std::shared_ptr<SimulatedProfileConnection> profile;
};

TEST_F(FeatureTest, PermissionBitsComeFromTheValueAndItsAskFlagUnlessRestricted)
{
    const struct {
        const char* name;
        int value;
        bool ask;
        bool restricted;
        std::uint64_t bits;
        std::optional<std::int64_t> errorCode;
    } cases[] = {
        {"allowed, ask first", 1, true, false, 3, std::nullopt},
        {"allowed", 1, false, false, 1, std::nullopt},
        {"any non-zero value allows", 2, false, false, 1, std::nullopt},
        {"ask without allowed", 0, true, false, 0, 110},
        {"not allowed", 0, false, false, 0, 110},
        {"restricted though allowed", 1, true, true, 0, 108},
        {"restricted and not allowed", 0, false, true, 0, 108},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(PWFeatureOrvellaOpenAppAllowed, std::nullopt, c.value, c.ask);
        profile->setRestriction(std::string(PWFeatureOrvellaOpenAppAllowed), c.restricted ? 1 : 0);
        LRNPWFeature feature{std::string(PWFeatureOrvellaOpenAppAllowed)};

        ErrorPtr error;
        EXPECT_EQ(feature.permissionWithError(&error), c.bits);
        if (c.errorCode) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(OVKErrorDomain, *c.errorCode)) << error->description();
            EXPECT_TRUE(error->userInfo().empty());
        } else {
            EXPECT_FALSE(error);
        }
        EXPECT_EQ(feature.permission(), c.bits);
        EXPECT_EQ(feature.isRestricted(), c.restricted);
        EXPECT_EQ(feature.isModifiable(), !c.restricted);
    }
}

TEST_F(FeatureTest, ReadsAskForTheClassWritesGoToTheClassOnlyWhenManaged)
{
    const struct {
        RecordKind kind;
        bool writesToClass;
        bool modifiable;
    } cases[] = {
        {RecordKind::Managed, true, false},
        {RecordKind::AdHoc, false, true},
        {RecordKind::None, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kindName(c.kind));
        std::shared_ptr<Record> record = makeRecord(c.kind);
        const std::optional<std::string> uuid = configurationUUIDOf(record);
        LRNPWFeature feature{std::string(PWFeatureOrvellaLockDeviceAllowed), record};

        feature.setPermission(3);
        const auto writes = profile->settingWrites();
        ASSERT_FALSE(writes.empty());
        const auto& write = writes.back();
        EXPECT_EQ(write.setting, PWFeatureOrvellaLockDeviceAllowed);
        EXPECT_EQ(write.configurationUUID, c.writesToClass ? uuid : std::nullopt);
        EXPECT_EQ(write.value, (SettingValue{1, true}));
        // The student's own setting, not the system's, and no passcode.
        EXPECT_EQ(write.toSystem, false);
        EXPECT_EQ(write.user, true);
        EXPECT_FALSE(write.passcodeGiven);

        // Read back per class: an ad-hoc class sees the device-wide value it wrote.
        EXPECT_EQ(feature.permission(), 3u);
        EXPECT_EQ(lastClassReadUUID(), uuid ? Value(*uuid) : Value::null());
        EXPECT_EQ(feature.isModifiable(), c.modifiable);

        feature.setPermission(0);
        EXPECT_EQ(profile->settingWrites().back().value, (SettingValue{0, false}));
    }
}

TEST_F(FeatureTest, AManagedClassValueOverridesTheDeviceWideOneOnlyForThatClass)
{
    std::shared_ptr<Record> managed = makeRecord(RecordKind::Managed);
    set(PWFeatureOrvellaOpenURLAllowed, std::nullopt, 0);
    set(PWFeatureOrvellaOpenURLAllowed, configurationUUIDOf(managed), 1, true);
    EXPECT_EQ(LRNPWFeature(std::string(PWFeatureOrvellaOpenURLAllowed), managed).permission(), 3u);
    EXPECT_EQ(LRNPWFeature(std::string(PWFeatureOrvellaOpenURLAllowed), makeRecord(RecordKind::Managed)).permission(), 0u);
    EXPECT_EQ(LRNPWFeature(std::string(PWFeatureOrvellaOpenURLAllowed)).permission(), 0u);
}

TEST_F(FeatureTest, ScreenObservationForcedSettingsAllowWithoutAskingButNeverGrant)
{
    const struct {
        const char* name;
        SettingValue allowed;
        bool restricted;
        std::optional<SettingValue> classForced;
        std::optional<SettingValue> deviceWideRemoteForced;
        std::optional<int> deviceForced;
        std::uint64_t bits;
        std::optional<std::int64_t> errorCode;
    } cases[] = {
        {"ask first, nothing forced", {1, true}, false, std::nullopt, std::nullopt, std::nullopt, 3, std::nullopt},
        {"the class's forced setting", {1, true}, false, SettingValue{1, false}, std::nullopt, std::nullopt, 1, std::nullopt},
        {"the remote forced setting device-wide", {1, true}, false, std::nullopt, SettingValue{1, false}, std::nullopt, 1, std::nullopt},
        {"the class's forced setting only asks", {1, true}, false, SettingValue{0, true}, std::nullopt, std::nullopt, 3, std::nullopt},
        {"the device-wide forced setting", {1, true}, false, std::nullopt, std::nullopt, 1, 1, std::nullopt},
        {"the device-wide forced setting must be exactly 1", {1, true}, false, std::nullopt, std::nullopt, 2, 3, std::nullopt},
        {"allowed without asking", {1, false}, false, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt},
        {"not allowed, everything forced", {0, true}, false, SettingValue{1, false}, std::nullopt, 1, 0, 110},
        {"restricted, everything forced", {1, true}, true, SettingValue{1, false}, std::nullopt, 1, 0, 108},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Record> record = makeRecord(RecordKind::Managed);
        set(PWFeatureOrvellaScreenObservationAllowed, std::nullopt, c.allowed.value, c.allowed.ask);
        profile->setRestriction(std::string(PWFeatureOrvellaScreenObservationAllowed), c.restricted ? 1 : 0);
        // Without a value of its own, the class reads the device-wide one.
        if (c.classForced)
            set(PWFeatureUnpromptedRemoteScreenObservationForced, configurationUUIDOf(record), c.classForced->value, c.classForced->ask);
        const SettingValue remoteForced = c.deviceWideRemoteForced.value_or(SettingValue{});
        set(PWFeatureUnpromptedRemoteScreenObservationForced, std::nullopt, remoteForced.value, remoteForced.ask);
        set(PWFeatureOrvellaUnpromptedScreenObservationForced, std::nullopt, c.deviceForced.value_or(0));

        LRNScreenObserveFeature feature(record);
        ErrorPtr error;
        EXPECT_EQ(feature.permissionWithError(&error), c.bits);
        EXPECT_EQ(feature.permission(), c.bits);
        EXPECT_EQ(feature.isRestricted(), c.restricted);
        if (c.errorCode) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(OVKErrorDomain, *c.errorCode)) << error->description();
        } else {
            EXPECT_FALSE(error);
        }
    }
}

TEST_F(FeatureTest, ScreenObservationIsModifiableInAManagedClassOnlyWhenItsConfigurationAllowsIt)
{
    const Value kAllowed = true;
    const struct {
        const char* name;
        RecordKind kind;
        bool restricted;
        std::optional<Value> modificationAllowed;  // in the managed configuration
        bool deviceForced;
        bool modifiable;
    } cases[] = {
        {"managed, allowed", RecordKind::Managed, false, kAllowed, false, true},
        {"managed, allowed but forced", RecordKind::Managed, false, kAllowed, true, false},
        {"managed, not allowed", RecordKind::Managed, false, Value(false), false, false},
        {"managed, no configuration", RecordKind::Managed, false, std::nullopt, false, false},
        {"managed, allowed only as a string", RecordKind::Managed, false, Value("YES"), false, false},
        {"managed, restricted", RecordKind::Managed, true, kAllowed, false, false},
        {"ad-hoc, whatever is forced", RecordKind::AdHoc, false, std::nullopt, true, true},
        {"ad-hoc, restricted", RecordKind::AdHoc, true, kAllowed, false, false},
        {"no record", RecordKind::None, false, std::nullopt, true, true},
        {"no record, restricted", RecordKind::None, true, std::nullopt, false, false},
    };
    auto manager = LRNConfigurationManager::sharedManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.modificationAllowed) {
            ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{
                {std::string(kPWEDUScreenObservationPermissionModificationAllowedKey), *c.modificationAllowed}}));
        } else {
            manager->setProfileConfiguration(std::nullopt);
        }
        profile->setRestriction(std::string(PWFeatureOrvellaScreenObservationAllowed), c.restricted ? 1 : 0);
        set(PWFeatureOrvellaUnpromptedScreenObservationForced, std::nullopt, c.deviceForced ? 1 : 0);

        LRNScreenObserveFeature feature(makeRecord(c.kind));
        EXPECT_EQ(feature.isModifiable(), c.modifiable);
    }
}

TEST_F(FeatureTest, ScreenObservationNamesAndWritesTheDeviceWidePermissionToObserve)
{
    std::shared_ptr<Record> record = makeRecord(RecordKind::Managed);
    LRNScreenObserveFeature feature(record);
    EXPECT_EQ(feature.PWFeature(), PWFeatureOrvellaScreenObservationAllowed);
    EXPECT_EQ(feature.enrollmentRecord(), record);

    feature.setPermission(1);
    const auto writes = profile->settingWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].setting, PWFeatureOrvellaScreenObservationAllowed);
    EXPECT_EQ(writes[0].configurationUUID, std::nullopt) << "even for a managed class";
    EXPECT_EQ(writes[0].value, (SettingValue{1, false}));
}

// Answers every setting as allowed after asking, and records nothing.
class AllowAfterAskingStore final : public LRNFeatureDataStoreProtocol {
public:
    int effectiveBoolValueForSetting(std::string_view, bool* outAsk) const override { return answer(outAsk); }
    void setBoolValue(bool, bool, std::string_view) override {}
    int boolRestrictionForFeature(std::string_view) const override { return 0; }
    int effectiveValueForSetting(std::string_view, std::optional<std::string_view>, bool* outAsk) const override
    {
        return answer(outAsk);
    }
    void setBoolValue(bool, bool, std::string_view, std::optional<std::string_view>) override {}

private:
    static int answer(bool* outAsk)
    {
        if (outAsk) *outAsk = true;
        return 1;
    }
};

TEST_F(FeatureTest, FeaturesAreEqualBySettingNameAndDescribeTheirPermission)
{
    const std::string name(PWFeatureOrvellaOpenAppAllowed);
    LRNPWFeature deviceWide(name);
    LRNPWFeature inAClass(name, makeRecord(RecordKind::Managed));
    LRNPWFeature other(std::string(PWFeatureOrvellaLockDeviceAllowed), makeRecord(RecordKind::Managed));
    EXPECT_TRUE(deviceWide.isEqual(inAClass));
    EXPECT_TRUE(inAClass.isEqual(deviceWide));
    EXPECT_EQ(deviceWide.hash(), inAClass.hash());
    EXPECT_FALSE(deviceWide.isEqual(other));
    other.setPWFeature(name);
    EXPECT_TRUE(deviceWide.isEqual(other));
    // Another kind of feature never equals one, whatever its name.
    LRNScreenObserveFeature screen;
    EXPECT_FALSE(LRNPWFeature(std::string(PWFeatureOrvellaScreenObservationAllowed)).isEqual(screen));

    // The given store answers, not the profile service.
    LRNPWFeature stored(name, nullptr, std::make_shared<AllowAfterAskingStore>());
    EXPECT_TRUE(std::regex_match(
        stored.description(),
        std::regex(R"(<LRNPWFeature: 0x[0-9a-f]+ \{ feature = PWFeatureOrvellaOpenAppAllowed, permission = 3 \(allowed = YES, ask = YES\) \}>)")))
        << stored.description();
    EXPECT_TRUE(std::regex_search(deviceWide.description(), std::regex(R"(permission = 0 \(allowed = NO, ask = NO\))")))
        << deviceWide.description();
}

} // namespace
