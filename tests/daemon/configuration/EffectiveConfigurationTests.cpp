#include "tests/daemon/configuration/ConfigurationManagerFixture.h"

#include <algorithm>

#include "platform/foundation/PropertyList.h"
#include "support/WithoutFileAccessOverride.h"

namespace {

using Record = LRNControlGroupEnrollmentRecord;

const std::string kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

std::shared_ptr<const GVFControlGroupIdentifier> group(std::uint32_t number)
{
    return GVFControlGroupIdentifier::make(*UUID::fromString(kOrganization), number);
}

std::vector<std::string> identifiersOf(const std::shared_ptr<LRNConfigurationManager>& manager)
{
    std::vector<std::string> identifiers;
    for (const auto& [identifier, record] : manager->groupEnrollmentRecordsByGroupIdentifier()) identifiers.push_back(identifier->stringValue());
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

std::vector<std::string> builtInsAnd(std::vector<std::string> identifiers)
{
    identifiers.push_back(GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue());
    identifiers.push_back(GVFControlGroupIdentifier::ovk_adHocLMQGroupIdentifier()->stringValue());
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

Value::Dictionary profileUser(const std::string& identifier, const std::string& name)
{
    return {{std::string(kPWEDUUserIdentifierKey), identifier},
            {std::string(kPWEDUUserQuillonIDKey), identifier + "@school.invalid"},
            {std::string(kPWEDUUserNameKey), name},
            {std::string(kPWEDUUserGivenNameKey), "Given " + name},
            {std::string(kPWEDUUserFamilyNameKey), "Family " + name},
            {std::string(kPWEDUUserImageURLKey), "https://school.invalid/" + identifier + ".png"},
            {std::string(kPWEDUUserPasscodeType), 1}};
}

Value::Dictionary managedClass(std::int64_t beacon, const std::string& name, Value::Array members, Value::Array leaders)
{
    return {{std::string(kPWEDUGroupBeaconIDKey), beacon},
            {std::string(kPWEDUGroupNameKey), name},
            {std::string(kPWEDUGroupDescriptionKey), name + " for beginners"},
            {std::string(kPWEDUGroupMemberIdentifiersKey), std::move(members)},
            {std::string(kPWEDUGroupLeaderIdentifiersKey), std::move(leaders)}};
}

class EffectiveConfigurationTest : public ConfigurationManagerFixture {
protected:
    // A school's payload: three users, the student "s1" in two of three classes, one of them
    // with a beacon number past 16 bits.
    Value::Dictionary schoolProfile(std::optional<Value::Data> identityID)
    {
        Value::Dictionary profile{
            {std::string(kPWEDUOrganizationUUIDKey), kOrganization},
            {std::string(kPWEDUSingleUserIdentifierKey), "s1"},
            {std::string(kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey), Value::Array{mAnchorID}},
            {std::string(kPWEDUResourcePayloadCertificatePersistentIDKey), Value::Data{7, 7}},
            {std::string(kPWEDUUsersKey), Value::Array{profileUser("s1", "Sam"), profileUser("s2", "Kim"), profileUser("t1", "Teacher")}},
            {std::string(kPWEDUGroupsKey),
             Value::Array{managedClass(3, "Biology", {"s2", "s1"}, {"t1", "nobody"}), managedClass(4, "Art", {"s2"}, {"t1"}),
                          managedClass(65537, "Chemistry", {"s1"}, {})}},
        };
        if (identityID) profile[std::string(kPWEDUPayloadCertificatePersistentIDKey)] = *identityID;
        return profile;
    }

    Value::Data mAnchorID = storedAnchor().second;
};

TEST_F(EffectiveConfigurationTest, FirstRunOnASingleUserDeviceMakesTheStudentAndItsIdentity)
{
    auto manager = makeManager();
    std::optional<Value::Dictionary> stored = storedAdHocConfiguration();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at(std::string(kOVKAdHocConfigurationAutoAssistEnabledKey)), Value(true));
    EXPECT_FALSE(stored->contains(std::string(kOVKAdHocConfigurationEnabledKey)));
    const std::string* identifier = stored->at(std::string(kOVKAdHocConfigurationStudentIdentifierKey)).string();
    ASSERT_TRUE(identifier && UUID::fromString(*identifier));
    const Value::Data* identityID = stored->at(std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)).data();
    ASSERT_TRUE(identityID);
    auto identity = mUtility->copyIdentityWithPersistentID(*identityID);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->certificate()->commonNames().front().rfind("member: " + *identifier + " ", 0), 0U);

    EXPECT_EQ(manager->configurationType(), 0U);
    EXPECT_TRUE(manager->hasIdentities());
    EXPECT_EQ(manager->adHocBaseUserIdentifier(), *identifier);
    ASSERT_TRUE(manager->adHocIdentity());
    EXPECT_TRUE(manager->adHocIdentity()->isEqual(*identity));
    EXPECT_FALSE(manager->stagedAdHocIdentity());
    EXPECT_EQ(identifiersOf(manager), builtInsAnd({}));
    EXPECT_EQ(mPosts, 1);
    EXPECT_EQ(pendingRecomputes(manager), 1U);

    // The next start finds it all and makes nothing new.
    const std::string bytes = mRoot.readFile("Library/learnerd/AdHocConfiguration.plist");
    auto second = makeManager();
    EXPECT_EQ(mRoot.readFile("Library/learnerd/AdHocConfiguration.plist"), bytes);
    EXPECT_TRUE(second->adHocIdentity()->isEqual(*identity));
    EXPECT_EQ(storedItemCount(), 2U);  // the identity and the fixture's anchor
}

TEST_F(EffectiveConfigurationTest, AdHocModeOnGivesTheStoredClassesAndOffGivesNone)
{
    makeManager();
    auto stored = Record::make(group(5), "Stored class", std::nullopt, {}, Record::PersistentIDs{mAnchorID}, std::make_shared<OVKUser>(),
                               false, false, false);
    ASSERT_TRUE(makeManager()->upsertEnrollmentRecord(*stored, nullptr));
    const Value::Dictionary information{{std::string(kOVKAdHocConfigurationStudentDisplayNameKey), "Sam"}};
    std::optional<Value::Dictionary> storedConfiguration = storedAdHocConfiguration();
    ASSERT_TRUE(storedConfiguration);
    Value::Dictionary configuration = *storedConfiguration;
    configuration[std::string(kOVKAdHocConfigurationEnabledKey)] = true;
    configuration[std::string(kOVKAdHocConfigurationAutoAssistEnabledKey)] = true;
    configuration[std::string(kOVKAdHocConfigurationDefaultStudentInformationKey)] = information;

    auto manager = makeManager();
    ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
    EXPECT_EQ(manager->configurationType(), OVKConfigurationTypeAdHoc);
    EXPECT_TRUE(manager->hasIdentities());
    EXPECT_TRUE(manager->allowTeacherAssistanceAutomatically());
    EXPECT_EQ(manager->adHocDefaultStudentInformation(), information);
    EXPECT_EQ(identifiersOf(manager), builtInsAnd({group(5)->stringValue()}));
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(group(5))->isManaged());

    // Off: no classes and no student information; the auto-assist flag keeps its value.
    configuration[std::string(kOVKAdHocConfigurationEnabledKey)] = false;
    configuration[std::string(kOVKAdHocConfigurationAutoAssistEnabledKey)] = false;
    ASSERT_TRUE(manager->setAdHocConfiguration(configuration));
    EXPECT_EQ(manager->configurationType(), 0U);
    EXPECT_TRUE(manager->hasIdentities());
    EXPECT_TRUE(manager->allowTeacherAssistanceAutomatically());
    EXPECT_FALSE(manager->adHocDefaultStudentInformation());
    EXPECT_EQ(identifiersOf(manager), builtInsAnd({}));
    EXPECT_TRUE(manager->adHocIdentity());
}

TEST_F(EffectiveConfigurationTest, ManagedConfigurationGivesTypeIdentityAndClassesByItsPayload)
{
    auto [identity, identityID] = storedIdentity();
    struct Case {
        const char* name;
        Value::Dictionary profile;
        std::uint64_t type;
        bool hasIdentities;
        std::vector<std::string> classes;
    };
    Value::Dictionary withoutOrganization = schoolProfile(identityID);
    withoutOrganization.erase(std::string(kPWEDUOrganizationUUIDKey));
    Value::Dictionary badOrganization = schoolProfile(identityID);
    badOrganization[std::string(kPWEDUOrganizationUUIDKey)] = "not a UUID";
    const Case cases[] = {
        {"no organization", withoutOrganization, 0, true, {}},
        {"an organization that is no UUID", badOrganization, 0, true, {}},
        {"identity missing from the store", schoolProfile(Value::Data(16, 0x5A)), 1, false,
         {group(3)->stringValue(), group(1)->stringValue()}},
        {"no identity named", schoolProfile(std::nullopt), 1, false, {group(3)->stringValue(), group(1)->stringValue()}},
        {"identity present", schoolProfile(identityID), 1, true, {group(3)->stringValue(), group(1)->stringValue()}},
    };
    auto manager = makeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int posts = mPosts;
        ASSERT_TRUE(manager->setProfileConfiguration(c.profile));
        EXPECT_EQ(mPosts, posts + 1);
        EXPECT_EQ(manager->configurationType(), c.type);
        EXPECT_EQ(manager->hasIdentities(), c.hasIdentities);
        EXPECT_EQ(identifiersOf(manager), builtInsAnd(c.classes));
        EXPECT_EQ(manager->managedOrganizationUUID().has_value(), c.type == 1);
        // Nothing of the ad-hoc configuration is in force.
        EXPECT_FALSE(manager->adHocIdentity());
        EXPECT_FALSE(manager->adHocBaseUserIdentifier());
        EXPECT_EQ(pendingRecomputes(manager), 0U);
    }
    EXPECT_TRUE(manager->managedIdentity()->isEqual(*identity));
    EXPECT_EQ(manager->clientIdentityForGroupIdentifier(group(3)), manager->managedIdentity());
    EXPECT_EQ(makeManager()->managedIdentity()->certificate()->der(), identity->certificate()->der());
}

TEST_F(EffectiveConfigurationTest, ManagedClassesAreThoseWithTheStudentWithTheirTeachersAndAnchors)
{
    auto [identity, identityID] = storedIdentity();
    storeProfileConfiguration(schoolProfile(identityID));
    auto manager = makeManager();

    auto biology = manager->enrollmentRecordWithIdentifier(group(3));
    ASSERT_TRUE(biology);
    EXPECT_EQ(biology->groupName(), "Biology");
    EXPECT_EQ(biology->groupDescription(), "Biology for beginners");
    EXPECT_TRUE(biology->isManaged());
    EXPECT_FALSE(biology->isHidden());
    EXPECT_FALSE(biology->isTombstoned());
    EXPECT_EQ(biology->trustedAnchorCertificatePersistentIDs(), Record::PersistentIDs{mAnchorID});
    ASSERT_EQ(biology->instructorsByIdentifier().size(), 1U);  // the unknown leader is left out
    EXPECT_EQ(biology->instructorsByIdentifier().at("t1")->displayName, "Teacher");
    EXPECT_EQ(biology->groupUser()->userIdentifier, "s1");
    EXPECT_EQ(biology->groupUser()->displayName, "Sam");
    // The beacon number counts by its low 16 bits: 65,537 is class 1.
    auto chemistry = manager->enrollmentRecordWithIdentifier(group(1));
    ASSERT_TRUE(chemistry);
    EXPECT_EQ(chemistry->groupName(), "Chemistry");
    EXPECT_EQ(chemistry->groupUser(), biology->groupUser());
    EXPECT_FALSE(manager->enrollmentRecordWithIdentifier(group(4)));
    EXPECT_EQ(manager->trustedAnchorCertificatesForGroupIdentifier(group(3)).size(), 1U);

    // The student's information is the profile's, in the ad-hoc configuration too.
    const Value::Dictionary information{
        {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), "Sam"},
        {std::string(kOVKAdHocConfigurationStudentGivenNameKey), "Given Sam"},
        {std::string(kOVKAdHocConfigurationStudentFamilyNameKey), "Family Sam"},
        {std::string(kOVKAdHocConfigurationStudentImageURLKey), "https://school.invalid/s1.png"},
    };
    EXPECT_EQ(manager->adHocDefaultStudentInformation(), information);
    storeAdHocConfiguration({{std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), true},
                             {std::string(kOVKAdHocConfigurationDefaultStudentInformationKey), Value::Dictionary{{"Old", "info"}}}});
    EXPECT_EQ(manager->adHocConfiguration()->at(std::string(kOVKAdHocConfigurationDefaultStudentInformationKey)), Value(information));
    EXPECT_EQ(manager->resourcePersistentID(), (Value::Data{7, 7}));
    EXPECT_FALSE(manager->isInstructorOnEDU());
}

TEST_F(EffectiveConfigurationTest, AClassWithoutABeaconNumberIsClassZeroAndOneWithANumberThatIsNoneIsLeftOut)
{
    auto [identity, identityID] = storedIdentity();
    const struct {
        const char* name;
        std::optional<Value> beacon;  // none: the key is absent
        std::optional<std::uint32_t> classNumber;  // none: no record
    } cases[] = {
        {"absent", std::nullopt, 0},
        {"zero", Value(0), 0},
        {"a real", Value(5.0), 5},
        {"negative", Value(-1), std::nullopt},
        {"past 32 bits", Value(std::int64_t(1) << 32), std::nullopt},
        {"a string", Value("5"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value::Dictionary geometry = managedClass(0, "Geometry", {"s1"}, {});
        geometry.erase(std::string(kPWEDUGroupBeaconIDKey));
        if (c.beacon) geometry[std::string(kPWEDUGroupBeaconIDKey)] = *c.beacon;
        Value::Dictionary profile = schoolProfile(identityID);
        profile[std::string(kPWEDUGroupsKey)] = Value::Array{geometry};
        storeProfileConfiguration(profile);
        TestLogSink::Installation log = TestLogSink::install();
        auto manager = makeManager();

        std::vector<std::string> managed;
        for (const auto& record : manager->groupEnrollmentRecords())
            if (record->isManaged() && !record->isHidden()) managed.push_back(record->groupIdentifier()->stringValue());
        if (c.classNumber) {
            EXPECT_EQ(managed, std::vector<std::string>{group(*c.classNumber)->stringValue()});
        } else {
            EXPECT_EQ(managed, std::vector<std::string>{});
            EXPECT_TRUE(log->contains("Ignoring the class Geometry of the managed configuration: its beacon number is not one"));
        }
    }
}

TEST_F(EffectiveConfigurationTest, TheStudentOfASharedDeviceIsTheOneLoggedInOrElseTheActiveOne)
{
    struct Case {
        const char* name;
        bool shared;
        bool loginScreen;
        std::string accountName;
        std::optional<std::string> activeUser;
        std::optional<std::string> student;
    };
    const Case cases[] = {
        {"single user", false, false, "", "s2", "s1"},
        {"shared, logged in", true, false, "s2@school.invalid", "s1", "s2"},
        {"shared, login screen", true, true, "", "s2", "s2"},
        {"shared, login screen, no active student", true, true, "", std::nullopt, std::nullopt},
    };
    storeProfileConfiguration(schoolProfile(std::nullopt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(c.shared, c.loginScreen, c.accountName);
        auto manager = makeManager();
        manager->setActiveUserIdentifier(c.activeUser);
        const auto& information = manager->adHocDefaultStudentInformation();
        EXPECT_EQ(information.has_value(), c.student.has_value());
        if (c.student) {
            EXPECT_EQ(information->at(std::string(kOVKAdHocConfigurationStudentDisplayNameKey)), Value(*c.student == "s1" ? "Sam" : "Kim"));
            // Kim is in Art and Biology, Sam in Biology and Chemistry.
            EXPECT_TRUE(manager->enrollmentRecordWithIdentifier(group(*c.student == "s1" ? 1 : 4)));
        } else {
            EXPECT_EQ(identifiersOf(manager), builtInsAnd({}));
        }
    }
}

TEST_F(EffectiveConfigurationTest, ATeachersIdentityIsNotedOnlyOnASharedDevice)
{
    auto [leader, leaderID] = storedIdentity(730, "LEADER: Ms Teacher");
    auto [member, memberID] = storedIdentity();
    struct Case {
        const char* name;
        Value::Data identity;
        bool shared;
        bool instructor;
    };
    const Case cases[] = {
        {"teacher, shared", leaderID, true, true},
        {"teacher, single user", leaderID, false, false},
        {"student, shared", memberID, true, false},
        {"none, shared", Value::Data(16, 1), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(c.shared);
        storeProfileConfiguration(schoolProfile(c.identity));
        EXPECT_EQ(makeManager()->isInstructorOnEDU(), c.instructor);
    }
}

TEST_F(EffectiveConfigurationTest, TheResourceIdentityIsThePayloadsOrElseTheDeviceManagementFiles)
{
    Value::Dictionary profile = schoolProfile(std::nullopt);
    profile.erase(std::string(kPWEDUResourcePayloadCertificatePersistentIDKey));
    storeProfileConfiguration(profile);
    auto manager = makeManager();
    EXPECT_FALSE(manager->resourcePersistentID());
    EXPECT_TRUE(mLog->contains("Failed to fetch the MDM identity "));

    ASSERT_TRUE(PropertyListFile::write(mRoot / "DeviceManagement.plist",
                                        Value(Value::Dictionary{{std::string(kPWMDMIdentityPersistentRefKey), Value::Data{4, 2}}})));
    manager->updateEffectiveConfiguration();
    EXPECT_EQ(manager->resourcePersistentID(), (Value::Data{4, 2}));

    // Without a managed configuration there is none.
    ASSERT_TRUE(manager->setProfileConfiguration(std::nullopt));
    EXPECT_FALSE(manager->resourcePersistentID());
}

TEST_F(EffectiveConfigurationTest, AFormerOrganizationsAnchorsAreNoLongerTrusted)
{
    storeProfileConfiguration(schoolProfile(std::nullopt));
    auto manager = makeManager();
    EXPECT_EQ(manager->trustedAnchorCertificatesForGroupIdentifier(group(9)).size(), 1U);

    ASSERT_TRUE(manager->setProfileConfiguration(std::nullopt));
    EXPECT_FALSE(manager->managedAnchorPersistentIDs());
    EXPECT_TRUE(manager->trustedAnchorCertificatesForGroupIdentifier(group(9)).empty());
    EXPECT_FALSE(manager->managedIdentity());
    EXPECT_FALSE(manager->managedOrganizationUUID());
}

TEST_F(EffectiveConfigurationTest, ASharedDeviceWithoutManagedConfigurationHasNoAdHocStudent)
{
    auto [identity, identityID] = storedIdentity(100);
    storeAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true},
                             {std::string(kOVKAdHocConfigurationStudentIdentifierKey), "student-1"},
                             {std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey), identityID}});
    auto stored = Record::make(group(5), "Stored class", std::nullopt, {}, Record::PersistentIDs{}, std::make_shared<OVKUser>(), false,
                               false, false);
    setDevice(true, false, "s1@school.invalid");
    auto manager = makeManager();
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*stored, nullptr));
    const std::string bytes = mRoot.readFile("Library/learnerd/AdHocConfiguration.plist");
    const std::size_t items = storedItemCount();

    manager->updateEffectiveConfiguration();
    EXPECT_EQ(manager->configurationType(), 0U);
    EXPECT_TRUE(manager->hasIdentities());
    EXPECT_EQ(identifiersOf(manager), builtInsAnd({}));
    EXPECT_FALSE(manager->adHocIdentity());
    EXPECT_FALSE(manager->stagedAdHocIdentity());  // though the identity has only 100 days left
    EXPECT_FALSE(manager->adHocBaseUserIdentifier());
    EXPECT_FALSE(manager->adHocDefaultStudentInformation());
    EXPECT_EQ(pendingRecomputes(manager), 0U);
    EXPECT_EQ(mRoot.readFile("Library/learnerd/AdHocConfiguration.plist"), bytes);
    EXPECT_EQ(storedItemCount(), items);

    // Nor is a first configuration written there.
    std::filesystem::remove(userFile("AdHocConfiguration.plist"));
    makeManager();
    EXPECT_FALSE(std::filesystem::exists(userFile("AdHocConfiguration.plist")));
}

TEST_F(EffectiveConfigurationTest, AuxiliaryUsersAloneMakeAManagedConfigurationWithoutClasses)
{
    std::filesystem::create_directories(mRoot / "SystemContainer" / "Library");
    ASSERT_TRUE(PropertyListFile::write(mRoot / "SystemContainer" / "Library" / "AuxiliaryUsers.plist",
                                        Value(Value::Dictionary{{"aux", profileUser("aux", "Aux")}})));
    auto manager = makeManager();
    EXPECT_EQ(manager->configurationType(), 0U);
    EXPECT_TRUE(manager->hasIdentities());
    EXPECT_EQ(identifiersOf(manager), builtInsAnd({}));
    EXPECT_FALSE(std::filesystem::exists(userFile("AdHocConfiguration.plist")));
    EXPECT_FALSE(manager->adHocIdentity());
}

TEST_F(EffectiveConfigurationTest, AdHocOperationIsCheckedAgainEveryDay)
{
    auto manager = makeManager();
    ASSERT_EQ(mPosts, 1);
    mClock->advance(kDay - 1);
    EXPECT_EQ(mPosts, 1);
    mClock->advance(1);
    EXPECT_EQ(mPosts, 2);
    EXPECT_EQ(pendingRecomputes(manager), 1U);

    // Any recompute starts the day again, and only one check is ever pending.
    mClock->advance(kDay / 2);
    manager->updateEffectiveConfiguration();
    EXPECT_EQ(mPosts, 3);
    mClock->advance(kDay - 1);
    EXPECT_EQ(mPosts, 3);
    mClock->advance(1);
    EXPECT_EQ(mPosts, 4);

    // Managed operation has no daily check.
    ASSERT_TRUE(manager->setProfileConfiguration(schoolProfile(std::nullopt)));
    EXPECT_EQ(pendingRecomputes(manager), 0U);
    mClock->advance(2 * kDay);
    EXPECT_EQ(mPosts, 5);
}

TEST_F(EffectiveConfigurationTest, AnUnreadableAdHocConfigurationIsMovedAsideBeforeTheFirstRunWritesANewOne)
{
    const std::vector<std::uint8_t> list = *PropertyList::writeBinary(Value(Value::Array{"not", "a", "dictionary"}));
    const std::pair<const char*, std::string> contents[] = {
        {"not a property list", "garbage holding the student's classes"},
        {"another kind", std::string(list.begin(), list.end())},
    };
    for (const auto& [name, content] : contents) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(userFile(""));
        mRoot.writeFile("Library/learnerd/AdHocConfiguration.plist", content);
        TestLogSink::Installation log = TestLogSink::install();

        auto manager = makeManager();
        std::vector<std::string> names = mRoot.entries("Library/learnerd");
        ASSERT_EQ(names.size(), 2U);
        const std::string aside = names[0] == "AdHocConfiguration.plist" ? names[1] : names[0];
        EXPECT_EQ(aside.rfind("AdHocConfiguration.plist.unreadable-", 0), 0U) << aside;
        EXPECT_EQ(mRoot.readFile("Library/learnerd/" + aside), content);
        EXPECT_TRUE(log->contains(aside));
        ASSERT_TRUE(storedAdHocConfiguration());
        EXPECT_TRUE(manager->adHocIdentity());
    }
}

// The guard for the case above: where the damaged file cannot be moved aside (its directory cannot
// be written), it stays as it is and nothing is written in its place, at start or later.
TEST_F(EffectiveConfigurationTest, AnUnreadableAdHocConfigurationThatCannotBeMovedAsideIsKeptAndNothingReplacesIt)
{
    const std::string content = "garbage holding the student's classes";
    mRoot.writeFile("Library/learnerd/AdHocConfiguration.plist", content);
    TestLogSink::Installation log = TestLogSink::install();
    const auto credentialFiles = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot / "Credentials")) count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    const std::size_t credentialsBefore = credentialFiles();
    std::shared_ptr<LRNConfigurationManager> manager;
    {
        WithoutFileAccessOverride permissionBitsHold;
        if (!permissionBitsHold.isInEffect()) GTEST_SKIP() << "This process cannot give up the capabilities that override permission bits";
        std::filesystem::permissions(userFile(""), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

        manager = makeManager();
        EXPECT_EQ(mRoot.entries("Library/learnerd"), std::vector<std::string>{"AdHocConfiguration.plist"});
        EXPECT_EQ(mRoot.readFile("Library/learnerd/AdHocConfiguration.plist"), content);
        EXPECT_TRUE(log->contains("keeping it and writing no new configuration"));
        // Not even tried: no write, and no identity made for a configuration that would not be kept.
        EXPECT_FALSE(log->contains("Failed to write data"));
        EXPECT_EQ(credentialFiles(), credentialsBefore);
        EXPECT_FALSE(manager->adHocConfiguration());
        EXPECT_FALSE(manager->adHocIdentity());
        EXPECT_EQ(manager->configurationType(), 0U);

        // Nor does a later recompute replace it.
        manager->updateEffectiveConfiguration();
        EXPECT_EQ(mRoot.entries("Library/learnerd"), std::vector<std::string>{"AdHocConfiguration.plist"});
        EXPECT_EQ(mRoot.readFile("Library/learnerd/AdHocConfiguration.plist"), content);
        std::filesystem::permissions(userFile(""), std::filesystem::perms::owner_all);
    }

    // Once the directory can be written, the next recompute moves the file aside whole and starts afresh.
    manager->updateEffectiveConfiguration();
    std::vector<std::string> names = mRoot.entries("Library/learnerd");
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(mRoot.readFile("Library/learnerd/" + names[1]), content) << names[1];
    EXPECT_TRUE(storedAdHocConfiguration());
    EXPECT_TRUE(manager->adHocIdentity());
}

// A first run whose configuration cannot be written (its directory is read-only) makes an
// identity for it each time it tries; the identity goes again with the failed write, so retries
// leave the credential store as it was, and the run that can write makes exactly one.
TEST_F(EffectiveConfigurationTest, AnAdHocConfigurationThatCannotBeWrittenLeavesNoNewIdentityBehind)
{
    const auto credentialFiles = [&] {
        std::size_t count = 0;
        if (std::filesystem::exists(mRoot / "Credentials"))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot / "Credentials")) count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    const auto removalLines = [&] {
        std::size_t count = 0;
        for (const LogRecord& record : mLog->records()) count += record.fullMessage.starts_with("Removed the new ad-hoc identity") ? 1 : 0;
        return count;
    };
    // Only the fixture's anchor so far.
    const std::size_t filesBefore = credentialFiles(), itemsBefore = storedItemCount();
    std::filesystem::create_directories(userFile(""));
    std::shared_ptr<LRNConfigurationManager> manager;
    {
        WithoutFileAccessOverride permissionBitsHold;
        if (!permissionBitsHold.isInEffect()) GTEST_SKIP() << "This process cannot give up the capabilities that override permission bits";
        std::filesystem::permissions(userFile(""), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

        constexpr std::size_t kRecomputes = 3;
        manager = makeManager();
        for (std::size_t i = 0; i < kRecomputes; ++i) manager->updateEffectiveConfiguration();
        // A change the student makes fails the same way.
        EXPECT_FALSE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true}}));

        EXPECT_EQ(credentialFiles(), filesBefore);
        EXPECT_EQ(removalLines(), 1 + kRecomputes + 1);  // one for each failed write
        EXPECT_TRUE(mLog->contains("Failed to write data for key AdHocConfiguration.plist"));
        EXPECT_FALSE(storedAdHocConfiguration());
        EXPECT_FALSE(manager->adHocIdentity());
        std::filesystem::permissions(userFile(""), std::filesystem::perms::owner_all);
    }

    manager->updateEffectiveConfiguration();
    const std::optional<Value::Dictionary> stored = storedAdHocConfiguration();
    ASSERT_TRUE(stored);
    const auto named = stored->find(std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey));
    ASSERT_NE(named, stored->end());
    ASSERT_TRUE(named->second.isData());
    EXPECT_EQ(storedItemCount(), itemsBefore + 1);
    EXPECT_TRUE(isStored(*named->second.data()));
    EXPECT_TRUE(manager->adHocIdentity());
}

}  // namespace
