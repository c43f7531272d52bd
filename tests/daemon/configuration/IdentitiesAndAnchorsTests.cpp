#include "tests/daemon/configuration/ConfigurationManagerFixture.h"

#include <fstream>

namespace {

using Record = LRNControlGroupEnrollmentRecord;

const std::string kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

std::shared_ptr<const GVFControlGroupIdentifier> group(int number)
{
    return GVFControlGroupIdentifier::fromString(kOrganization + ":" + std::to_string(number));
}

std::shared_ptr<Record> record(int number, std::vector<Value::Data> anchors)
{
    auto student = std::make_shared<OVKUser>();
    student->displayName = "Student";
    return Record::make(group(number), "Class " + std::to_string(number), std::nullopt, {}, std::move(anchors), student, false, false,
                        false);
}

std::set<std::string> fingerprints(const std::vector<std::shared_ptr<const Certificate>>& certificates)
{
    std::set<std::string> result;
    for (const auto& certificate : certificates) result.insert(*OVKCredentialStoreUtility::getCertificateFingerprint(certificate));
    return result;
}

class IdentitiesAndAnchorsTest : public ConfigurationManagerFixture {};

TEST_F(IdentitiesAndAnchorsTest, AdHocIdentityIsKeptInPrivateFilesAndFoundAgainAfterARestart)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->adHocIdentity());
    std::optional<Value::Dictionary> storedConfiguration = storedAdHocConfiguration();
    ASSERT_TRUE(storedConfiguration);
    const Value stored(*storedConfiguration);
    const Value::Data* persistentID = stored.find(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)->data();
    ASSERT_TRUE(persistentID);
    EXPECT_EQ(storedItemCount(), 1U);
    EXPECT_EQ(mRoot.modeOf("Credentials"), 0700U);
    EXPECT_EQ(mRoot.modeOf("Credentials/com.quillon.learnerd"), 0700U);
    const std::string item = "Credentials/com.quillon.learnerd/" + OVKCredentialStoreUtility::persistentIDString(*persistentID);
    EXPECT_EQ(mRoot.modeOf(item + ".cer"), 0600U);
    EXPECT_EQ(mRoot.modeOf(item + ".key"), 0600U);

    auto restarted = makeManager();
    ASSERT_TRUE(restarted->adHocIdentity());
    EXPECT_TRUE(restarted->adHocIdentity()->isEqual(*manager->adHocIdentity()));
    EXPECT_EQ(storedItemCount(), 1U);
    // A restart needs only its expiry, for the rotation: the key waits for its first use.
    EXPECT_FALSE(restarted->adHocIdentity()->isDecoded());
    EXPECT_EQ(restarted->adHocIdentity()->expirationDate(), manager->adHocIdentity()->certificate()->expirationDate());
    EXPECT_TRUE(restarted->adHocIdentity()->privateKey());
    EXPECT_TRUE(restarted->adHocIdentity()->isDecoded());
}

TEST_F(IdentitiesAndAnchorsTest, ClientIdentityFollowsTheRecordAndThePersistentIDsOfTheConfiguration)
{
    auto manager = makeManager();
    enableAdHocMode(manager);
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1, {}), nullptr));
    const auto first = manager->adHocIdentity();
    ASSERT_TRUE(first);
    EXPECT_EQ(manager->clientIdentityForGroupIdentifier(group(1)), first);
    // No record, or a managed one: the managed identity, of which ad-hoc mode has none.
    EXPECT_FALSE(manager->clientIdentityForGroupIdentifier(group(2)));
    EXPECT_FALSE(manager->clientIdentityForGroupIdentifier(GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()));

    // Another identity named by the configuration is the one answered from then on.
    auto [second, secondID] = storedIdentity();
    std::optional<Value::Dictionary> storedConfiguration = storedAdHocConfiguration();
    ASSERT_TRUE(storedConfiguration);
    Value::Dictionary configuration = *storedConfiguration;
    configuration[std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)] = secondID;
    ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
    ASSERT_TRUE(manager->adHocIdentity());
    EXPECT_TRUE(manager->adHocIdentity()->isEqual(*second));
    EXPECT_TRUE(manager->clientIdentityForGroupIdentifier(group(1))->isEqual(*second));
    EXPECT_TRUE(manager->hasIdentities());

    // One that names nothing leaves the class without an identity rather than with the old one.
    configuration[std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)] = Value::Data(16, 0xEE);
    configuration[std::string(kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey)] = Value::Data(16, 0xEF);
    ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
    EXPECT_FALSE(manager->adHocIdentity());
    EXPECT_FALSE(manager->clientIdentityForGroupIdentifier(group(1)));
    EXPECT_FALSE(manager->hasIdentities());
}

TEST_F(IdentitiesAndAnchorsTest, TrustedAnchorsComeFromTheRecordOrElseTheManagedConfiguration)
{
    auto [managedAnchor, managedID] = storedAnchor("leader: Managed");
    auto [classAnchor, classID] = storedAnchor("leader: Class");
    auto [damagedAnchor, damagedID] = storedAnchor("leader: Damaged");
    std::ofstream(mRoot / "Credentials" / kGroup / (OVKCredentialStoreUtility::persistentIDString(damagedID) + ".cer"),
                  std::ios::trunc) << "damaged";
    const Value::Data missingID(16, 0x42);

    // The managed anchors stay with the managed configuration; ad-hoc records are effective
    // only in ad-hoc mode, so each kind of class is asked of its own configuration.
    storeProfileConfiguration({{std::string(kPWEDUOrganizationUUIDKey), kOrganization},
                               {std::string(kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey), Value::Array{managedID}}});
    auto managed = makeManager();
    EXPECT_EQ(managed->managedAnchorPersistentIDs(), std::vector<Value::Data>{managedID});
    EXPECT_EQ(fingerprints(managed->trustedAnchorCertificatesForGroupIdentifier(group(9))),
              fingerprints({managedAnchor}));
    EXPECT_TRUE(managed->trustedAnchorCertificatesForGroupIdentifier(GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()).empty());
    ASSERT_TRUE(managed->setProfileConfiguration(std::nullopt));

    auto manager = makeManager();
    enableAdHocMode(manager);
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1, {classID, classID}), nullptr));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(2, {missingID, classID, damagedID}), nullptr));
    struct Case {
        const char* name;
        std::shared_ptr<const GVFControlGroupIdentifier> group;
        std::set<std::string> expected;
        std::vector<Value::Data> logged;
    };
    const Case cases[] = {
        {"duplicates", group(1), fingerprints({classAnchor}), {}},
        {"missing and damaged skipped", group(2), fingerprints({classAnchor}), {missingID, damagedID}},
        {"built-in", GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier(), {}, {}},
        {"no record, no managed configuration", group(3), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogSink::Installation log = TestLogSink::install();
        EXPECT_EQ(fingerprints(manager->trustedAnchorCertificatesForGroupIdentifier(c.group)), c.expected);
        for (const Value::Data& persistentID : c.logged)
            EXPECT_TRUE(log->contains("Failed to retrieve trusted anchor for course (" + c.group->stringValue() + ") with persistentID " +
                                      OVKCredentialStoreUtility::persistentIDString(persistentID)));
        EXPECT_EQ(log->messages(LogLevel::Error).size(), c.logged.size() + (c.logged.empty() ? 0 : 1));  // and the damage
    }
}

TEST_F(IdentitiesAndAnchorsTest, AnchorsGoWithTheirLastRecordAndAreNotAnsweredOnceGone)
{
    auto [own, ownID] = storedAnchor("leader: Own");
    auto [shared, sharedID] = storedAnchor("leader: Shared");
    auto manager = makeManager();
    enableAdHocMode(manager);
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1, {ownID, sharedID}), nullptr));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(2, {sharedID}), nullptr));
    EXPECT_EQ(fingerprints(manager->trustedAnchorCertificatesForGroupIdentifier(group(1))), fingerprints({own, shared}));

    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(1), nullptr));
    EXPECT_FALSE(isStored(ownID));
    EXPECT_TRUE(isStored(sharedID));
    EXPECT_EQ(fingerprints(manager->trustedAnchorCertificatesForGroupIdentifier(group(2))), fingerprints({shared}));

    // A record that still names the removed anchor gets nothing for it, not a remembered copy.
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(3, {ownID}), nullptr));
    EXPECT_TRUE(manager->trustedAnchorCertificatesForGroupIdentifier(group(3)).empty());

    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(2), nullptr));
    EXPECT_FALSE(isStored(sharedID));
    EXPECT_TRUE(makeManager()->trustedAnchorCertificatesForGroupIdentifier(group(2)).empty());
}

TEST_F(IdentitiesAndAnchorsTest, TheStudentOfACourseIsNamedAfterTheBaseIdentifierAndTheCourse)
{
    auto manager = makeManager();
    const std::string base = *manager->adHocBaseUserIdentifier();
    EXPECT_EQ(manager->adHocUserIdentifierForCourseWithIdentifier(group(4)), base + "/" + group(4)->stringValue());

    const Value::Dictionary information{
        {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), "Ada L"},
        {std::string(kOVKAdHocConfigurationStudentGivenNameKey), "Ada"},
        {std::string(kOVKAdHocConfigurationStudentFamilyNameKey), "Lovelace"},
        {std::string(kOVKAdHocConfigurationStudentPhoneticGivenNameKey), "A-da"},
        {std::string(kOVKAdHocConfigurationStudentPhoneticFamilyNameKey), "Love-lace"},
        {std::string(kOVKAdHocConfigurationStudentImageIdentifierKey), "picture"},
        {std::string(kOVKAdHocConfigurationStudentImageDataKey), Value::Data{1, 2}},
        {std::string(kOVKAdHocConfigurationStudentImageURLKey), "https://example.invalid/a.png"},
        {"Unrelated", "dropped"},
    };
    const Value::Dictionary expected{
        {std::string(kPWEDUUserIdentifierKey), base + "/" + group(4)->stringValue()},
        {std::string(kPWEDUUserNameKey), "Ada L"},
        {std::string(kPWEDUUserGivenNameKey), "Ada"},
        {std::string(kPWEDUUserFamilyNameKey), "Lovelace"},
        {std::string(kPWEDUUserPhoneticGivenNameKey), "A-da"},
        {std::string(kPWEDUUserPhoneticFamilyNameKey), "Love-lace"},
        {std::string(kOVKAdHocConfigurationStudentImageIdentifierKey), "picture"},
        {std::string(kOVKAdHocConfigurationStudentImageDataKey), Value::Data{1, 2}},
    };
    EXPECT_EQ(manager->userDictionaryForCourseWithIdentifier(group(4), information), expected);
    EXPECT_EQ(manager->userDictionaryForCourseWithIdentifier(group(4), {}),
              (Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), base + "/" + group(4)->stringValue()}}));

    // Without a base identifier (on a shared device) there is no such student.
    setDevice(true);
    manager->updateEffectiveConfiguration();
    EXPECT_FALSE(manager->adHocBaseUserIdentifier());
    EXPECT_FALSE(manager->adHocUserIdentifierForCourseWithIdentifier(group(4)));
    EXPECT_FALSE(manager->userDictionaryForCourseWithIdentifier(group(4), information).contains(std::string(kPWEDUUserIdentifierKey)));
}

}  // namespace
