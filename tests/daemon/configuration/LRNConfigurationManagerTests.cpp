#include "daemon/configuration/LRNConfigurationManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/LogSink.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/CredentialStoreError.h"
#include "platform/services/PWConstants.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

namespace {

using Record = LRNControlGroupEnrollmentRecord;

// Identities are real; what the manager adds and removes is recorded, and each step can fail.
class RecordingCredentialStore final : public CredentialStore {
public:
    bool failCreate = false;
    bool failAdd = false;
    bool failRemove = false;
    std::vector<std::string> createdCommonNames;
    std::map<Value::Data, std::shared_ptr<const Identity>> identities;
    std::vector<Value::Data> removed;

    std::shared_ptr<const Identity> createIdentityWithCommonName(std::string_view commonName, const IdentityParameters& parameters,
                                                                 ErrorPtr* error) override
    {
        if (failCreate) {
            setError(error, CredentialStoreError::make(kCredentialStoreErrorCrypto, "no entropy today"));
            return nullptr;
        }
        createdCommonNames.emplace_back(commonName);
        return Identity::createSelfSigned(commonName, parameters, error);
    }
    std::optional<Value::Data> addItem(const Certificate&, std::string_view, ErrorPtr*) override { return std::nullopt; }
    std::optional<Value::Data> addItem(const Identity& identity, std::string_view accessGroup, ErrorPtr* error) override
    {
        if (failAdd || accessGroup != "com.quillon.learnerd") {
            setError(error, CredentialStoreError::make(kCredentialStoreErrorFileSystem, "disk full"));
            return std::nullopt;
        }
        Value::Data persistentID{static_cast<std::uint8_t>(identities.size() + 1), 0xAD};
        identities.emplace(persistentID, std::static_pointer_cast<const Identity>(identity.shared_from_this()));
        return persistentID;
    }
    std::shared_ptr<const Certificate> copyCertificateWithPersistentID(const Value::Data&, ErrorPtr*) override { return nullptr; }
    std::shared_ptr<const Identity> copyIdentityWithPersistentID(const Value::Data& persistentID, ErrorPtr*) override
    {
        auto it = identities.find(persistentID);
        return it == identities.end() ? nullptr : it->second;
    }
    bool removeItemWithPersistentID(const Value::Data& persistentID, ErrorPtr*) override
    {
        removed.push_back(persistentID);
        return !failRemove;
    }
    std::optional<std::vector<Value::Data>> persistentIDsInAccessGroup(std::string_view, ErrorPtr*) override
    {
        std::vector<Value::Data> persistentIDs;
        for (const auto& [persistentID, identity] : identities) persistentIDs.push_back(persistentID);
        return persistentIDs;
    }
};

std::shared_ptr<const GVFControlGroupIdentifier> group(int number)
{
    return GVFControlGroupIdentifier::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:" + std::to_string(number));
}

std::shared_ptr<OVKUser> user(std::string identifier, std::optional<std::string> imageIdentifier = {})
{
    auto made = std::make_shared<OVKUser>();
    made->userIdentifier = identifier;
    made->displayName = "Name of " + identifier;
    made->imageIdentifier = std::move(imageIdentifier);
    return made;
}

std::shared_ptr<Record> record(int number, Record::PersistentIDs anchors = {{9, 9}}, bool managed = false)
{
    return Record::make(group(number), "Class " + std::to_string(number), std::nullopt, {{"teacher", user("teacher")}},
                        std::move(anchors), user("student"), false, managed, false);
}

Value::Dictionary profileUser(const char* identifier)
{
    return {{std::string(kPWEDUUserIdentifierKey), identifier}, {std::string(kPWEDUUserNameKey), std::string("Name of ") + identifier}};
}

class LRNConfigurationManagerTests : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LEARNERD_ROOT", mRoot.path().c_str(), 1);
        mObserver = NotificationCenter::defaultCenter()->addObserver(
            std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName), nullptr, [this](const Notification& note) {
                EXPECT_FALSE(note.object());
                EXPECT_TRUE(note.userInfo().empty());
                ++mPosts;
            });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(mObserver); }

    std::shared_ptr<LRNConfigurationManager> makeManager()
    {
        return LRNConfigurationManager::make(nullptr, nullptr, nullptr, OVKCredentialStoreUtility::make(mCredentials));
    }

    std::set<std::filesystem::path> unreadableAdHocFiles() const
    {
        std::set<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(userFile(""), error))
            if (entry.path().filename().string().starts_with("AdHocConfiguration.plist.unreadable-")) found.insert(entry.path());
        return found;
    }
    std::filesystem::path systemFile(std::string_view name) const { return mRoot / "SystemContainer" / "Library" / name; }
    std::filesystem::path userFile(std::string_view name) const { return mRoot / "Library" / "learnerd" / name; }
    std::string bytesOf(const std::filesystem::path& path) const
    {
        return std::filesystem::exists(path) ? mRoot.readFile(std::filesystem::relative(path, mRoot.path())) : "<missing>";
    }
    // A file the manager wrote: a binary property list.
    Value storedValue(const std::filesystem::path& path) const
    {
        EXPECT_EQ(bytesOf(path).substr(0, 8), "bplist00") << path;
        ErrorPtr error;
        std::optional<Value> value = PropertyListFile::read(path, &error);
        EXPECT_TRUE(value) << error->description();
        return value.value_or(Value());
    }

    TemporaryDirectory mRoot;
    TestLogSink::Installation mLog = TestLogSink::install();
    std::shared_ptr<RecordingCredentialStore> mCredentials = std::make_shared<RecordingCredentialStore>();
    NotificationCenter::ObserverToken mObserver;
    int mPosts = 0;
};

TEST_F(LRNConfigurationManagerTests, ManagedConfigurationAndAuxiliaryUsersLiveInTheSystemContainer)
{
    const Value::Dictionary profile{
        {std::string(kPWEDUOrganizationUUIDKey), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"},
        {std::string(kPWEDUUsersKey), Value::Array{profileUser("u1")}},
        {std::string(kPWEDUGroupsKey), Value::Array{Value::Dictionary{{std::string(kPWEDUGroupBeaconIDKey), 7},
                                                                      {std::string(kPWEDUGroupNameKey), "Biology"}},
                                                    Value::Dictionary{{std::string(kPWEDUGroupBeaconIDKey), 8}}}},
    };
    auto manager = makeManager();
    ASSERT_TRUE(manager->setProfileConfiguration(profile));
    EXPECT_EQ(storedValue(systemFile("StudentConfiguration.plist")), Value(profile));

    EXPECT_FALSE(manager->upsertUserDictionary(profileUser("u1")));  // the profile lists it
    EXPECT_FALSE(manager->upsertUserDictionary({{std::string(kPWEDUUserNameKey), "No identifier"}}));
    EXPECT_TRUE(manager->upsertUserDictionary(profileUser("aux")));
    Value::Dictionary renamed = profileUser("aux");
    renamed[std::string(kPWEDUUserNameKey)] = "Renamed";
    EXPECT_TRUE(manager->upsertUserDictionary(renamed));
    EXPECT_EQ(storedValue(systemFile("AuxiliaryUsers.plist")), Value(Value::Dictionary{{"aux", renamed}}));

    EXPECT_TRUE(manager->addEnrolledControlGroupIdentifiers({group(1), group(2), group(1)}, "aux"));
    EXPECT_TRUE(manager->addEnrolledControlGroupIdentifiers({group(2), group(3)}, "aux"));
    EXPECT_EQ(storedValue(systemFile("AuxiliaryEnrollment.plist")),
              Value(Value::Dictionary{{"aux", Value::Array{group(1)->stringValue(), group(2)->stringValue(), group(3)->stringValue()}}}));

    // A second manager reads it all back; the auxiliary users follow the profile's own.
    auto second = makeManager();
    EXPECT_EQ(second->profileConfiguration(), profile);
    Value::Dictionary warden = profile;
    warden[std::string(kPWEDUUsersKey)] = Value::Array{profileUser("u1"), renamed};
    EXPECT_EQ(second->effectiveProfileWarden(), warden);
    EXPECT_EQ(second->userDictionaryWithIdentifier("aux"), renamed);
    EXPECT_EQ(second->userDictionaryWithIdentifier("u1"), profileUser("u1"));
    EXPECT_FALSE(second->userDictionaryWithIdentifier("nobody"));
    EXPECT_EQ(second->groupNameWithBeaconID(7), "Biology");
    EXPECT_EQ(second->groupNameWithBeaconID(8), "");
    EXPECT_FALSE(second->groupNameWithBeaconID(9));

    // A new managed configuration ends the auxiliary users of the old one.
    ASSERT_TRUE(second->setProfileConfiguration(profile));
    EXPECT_FALSE(std::filesystem::exists(systemFile("AuxiliaryUsers.plist")));
    EXPECT_FALSE(std::filesystem::exists(systemFile("AuxiliaryEnrollment.plist")));
    EXPECT_EQ(second->effectiveProfileWarden(), profile);

    // Removing it; removing what is not there answers NO.
    EXPECT_TRUE(second->setProfileConfiguration(std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(systemFile("StudentConfiguration.plist")));
    EXPECT_FALSE(second->setProfileConfiguration(std::nullopt));
    EXPECT_FALSE(second->effectiveProfileWarden());

    // Auxiliary users alone still make a managed configuration.
    EXPECT_TRUE(second->upsertUserDictionary(profileUser("aux")));
    EXPECT_EQ(second->effectiveProfileWarden(), (Value::Dictionary{{std::string(kPWEDUUsersKey), Value::Array{profileUser("aux")}}}));
}

TEST_F(LRNConfigurationManagerTests, AdHocConfigurationIsWrittenWithAStudentIdentity)
{
    // A configuration that names a live identity keeps it; the rotation leaves an identity this young alone.
    std::shared_ptr<const Identity> live = Identity::createSelfSigned("member: student-8 live", {}, nullptr);
    ASSERT_TRUE(live);
    const Value::Data existingIdentity = *mCredentials->addItem(*live, "com.quillon.learnerd", nullptr);
    struct Case {
        const char* name;
        Value::Dictionary configuration;
        std::optional<std::string> keptIdentifier;  // none: a new UUID string
        bool createsIdentity;
    };
    const Case cases[] = {
        {"neither", {{std::string(kOVKAdHocConfigurationEnabledKey), true}}, std::nullopt, true},
        {"identifier only", {{std::string(kOVKAdHocConfigurationStudentIdentifierKey), "student-7"}}, "student-7", true},
        {"identifier of another kind", {{std::string(kOVKAdHocConfigurationStudentIdentifierKey), 7}}, std::nullopt, true},
        {"identity only", {{std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey), existingIdentity}}, std::nullopt, true},
        {"both",
         {{std::string(kOVKAdHocConfigurationStudentIdentifierKey), "student-8"},
          {std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey), existingIdentity}},
         "student-8", false},
    };
    auto manager = makeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mCredentials->createdCommonNames.clear();
        const int posts = mPosts;
        ASSERT_TRUE(manager->setAdHocConfiguration(c.configuration));
        EXPECT_EQ(mPosts, posts + 1);

        Value stored = storedValue(userFile("AdHocConfiguration.plist"));
        ASSERT_TRUE(stored.isDictionary());
        ASSERT_TRUE(stored.find(kOVKAdHocConfigurationStudentIdentifierKey));
        const std::string* identifier = stored.find(kOVKAdHocConfigurationStudentIdentifierKey)->string();
        ASSERT_TRUE(identifier);
        if (c.keptIdentifier) {
            EXPECT_EQ(*identifier, *c.keptIdentifier);
        } else {
            EXPECT_TRUE(UUID::fromString(*identifier)) << *identifier;
        }
        ASSERT_TRUE(stored.find(kOVKAdHocConfigurationStudentIdentityPersistentIDKey));
        const Value::Data* persistentID = stored.find(kOVKAdHocConfigurationStudentIdentityPersistentIDKey)->data();
        ASSERT_TRUE(persistentID);
        if (c.createsIdentity) {
            ASSERT_EQ(mCredentials->createdCommonNames.size(), 1u);
            const std::string prefix = "member: " + *identifier + " ";
            EXPECT_EQ(mCredentials->createdCommonNames[0].substr(0, prefix.size()), prefix);
            EXPECT_TRUE(UUID::fromString(mCredentials->createdCommonNames[0].substr(prefix.size())));
            EXPECT_TRUE(mCredentials->copyIdentityWithPersistentID(*persistentID, nullptr));
        } else {
            EXPECT_TRUE(mCredentials->createdCommonNames.empty());
            EXPECT_EQ(stored, Value(c.configuration));
        }
        // Everything else is kept as given.
        for (const auto& [key, value] : c.configuration) {
            if (key != kOVKAdHocConfigurationStudentIdentifierKey && key != kOVKAdHocConfigurationStudentIdentityPersistentIDKey) {
                EXPECT_EQ(*stored.find(key), value);
            }
        }
        EXPECT_EQ(makeManager()->adHocConfiguration(), *stored.dictionary());
    }

    ASSERT_TRUE(manager->writeAdHocConfiguration(std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(userFile("AdHocConfiguration.plist")));
    EXPECT_FALSE(manager->adHocConfiguration());
    EXPECT_EQ(LRNConfigurationManager::defaultAdHocProfile(),
              (Value::Dictionary{{std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), true}}));
}

TEST_F(LRNConfigurationManagerTests, AdHocConfigurationWithoutAnIdentityIsNotWritten)
{
    struct Case {
        const char* name;
        bool failCreate;
        const char* logged;
    };
    const Case cases[] = {
        {"creation fails", true, "Failed to create ad-hoc identity: "},
        {"the store refuses it", false, "Failed to add ad-hoc identity to the credential store"},
    };
    // The first run has written the default configuration; a refused change leaves it as it was.
    auto manager = makeManager();
    const std::string firstRun = bytesOf(userFile("AdHocConfiguration.plist"));
    ASSERT_NE(firstRun, "<missing>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mCredentials->failCreate = c.failCreate;
        mCredentials->failAdd = !c.failCreate;
        const int posts = mPosts;
        EXPECT_FALSE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true}}));
        EXPECT_EQ(mPosts, posts);
        EXPECT_EQ(bytesOf(userFile("AdHocConfiguration.plist")), firstRun);
        EXPECT_TRUE(mLog->contains(c.logged));
    }
}

TEST_F(LRNConfigurationManagerTests, RecordsAreStoredByIdentifierAndReadBackAsUnmanaged)
{
    auto manager = makeManager();
    ErrorPtr error;
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1, {{1}}, true), &error));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(2), &error));
    EXPECT_EQ(storedValue(userFile("AdHocEnrollmentRecords.plist")),
              Value(Value::Dictionary{{group(1)->stringValue(), record(1, {{1}})->dictionaryValue()},
                                      {group(2)->stringValue(), record(2)->dictionaryValue()}}));

    // Replacing, then tombstoning; a class without a stored record leaves the file as it is.
    auto renamed = record(2);
    renamed->setGroupName("Renamed");
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*renamed, &error));
    ASSERT_TRUE(manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group(1), &error));
    const std::string before = bytesOf(userFile("AdHocEnrollmentRecords.plist"));
    const int posts = mPosts;
    EXPECT_TRUE(manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group(3), &error));
    EXPECT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(3), &error));
    EXPECT_EQ(bytesOf(userFile("AdHocEnrollmentRecords.plist")), before);
    EXPECT_EQ(mPosts, posts + 2);

    auto stored = makeManager()->adHocEnrollmentRecordsByGroupIdentifier();
    ASSERT_EQ(stored.size(), 2u);
    const auto& first = stored.at(group(1));
    EXPECT_TRUE(first->isEqual(*record(1, {{1}})));
    EXPECT_FALSE(first->isManaged());
    EXPECT_FALSE(first->isHidden());
    EXPECT_TRUE(first->isTombstoned());
    EXPECT_EQ(stored.at(group(2))->groupName(), "Renamed");
    EXPECT_FALSE(stored.at(group(2))->isTombstoned());

    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(1), &error));
    stored = manager->adHocEnrollmentRecordsByGroupIdentifier();
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored.contains(group(1)));

    // A record that would not read back is refused rather than lost on the next read.
    auto withoutAnchors = record(4);
    withoutAnchors->setTrustedAnchorCertificatePersistentIDs(std::nullopt);
    const std::string kept = bytesOf(userFile("AdHocEnrollmentRecords.plist"));
    EXPECT_FALSE(manager->upsertEnrollmentRecord(*withoutAnchors, &error));
    EXPECT_TRUE(error && error->is(OVKErrorDomain, 2));
    EXPECT_EQ(bytesOf(userFile("AdHocEnrollmentRecords.plist")), kept);
}

TEST_F(LRNConfigurationManagerTests, RemovingARecordRemovesOnlyTheAnchorsNothingElseUses)
{
    const Value::Data only{1}, shared{2}, managed{3}, alsoOnly{4};
    auto manager = makeManager();
    ASSERT_TRUE(manager->setProfileConfiguration(
        Value::Dictionary{{std::string(kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey), Value::Array{managed}}}));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1, {only, shared, managed}), nullptr));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(2, {shared}), nullptr));

    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(1), nullptr));
    EXPECT_EQ(mCredentials->removed, std::vector<Value::Data>{only});

    // A certificate that cannot be removed is logged; the record goes all the same.
    mCredentials->failRemove = true;
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(3, {alsoOnly}), nullptr));
    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(3), nullptr));
    EXPECT_EQ(mCredentials->removed, (std::vector<Value::Data>{only, alsoOnly}));
    EXPECT_TRUE(mLog->contains("Failed to remove certificate with perisistentID 04"));
    EXPECT_FALSE(manager->adHocEnrollmentRecordsByGroupIdentifier().contains(group(3)));
}

TEST_F(LRNConfigurationManagerTests, PicturesLiveUnderRandomKeysInTheirDirectoryOnly)
{
    auto manager = makeManager();
    ErrorPtr error;
    std::optional<std::string> key = manager->storeUserImageData({0x89, 'P', 'N', 'G'}, &error);
    ASSERT_TRUE(key) << error->description();
    EXPECT_TRUE(UUID::fromString(*key));
    EXPECT_EQ(mRoot.readFile("Library/learnerd/UserImages/" + *key), "\x89PNG");
    EXPECT_EQ(makeManager()->userImageDataWithIdentifier(*key, &error), (Value::Data{0x89, 'P', 'N', 'G'}));
    EXPECT_NE(manager->storeUserImageData({1}, &error), key);

    ASSERT_TRUE(manager->deleteUserImageDataWithIdentifier(*key, &error));
    EXPECT_FALSE(manager->userImageDataWithIdentifier(*key, &error));
    EXPECT_FALSE(manager->deleteUserImageDataWithIdentifier(*key, &error));

    // Picture identifiers come from other devices; one that is not a file name reaches nothing.
    ASSERT_TRUE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true}}));
    const std::string configuration = bytesOf(userFile("AdHocConfiguration.plist"));
    for (const char* identifier : {"../AdHocConfiguration.plist", "..", "sub/picture"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(manager->userImageDataWithIdentifier(identifier, &error));
        EXPECT_TRUE(error && error->is(OVKErrorDomain, 2));
        EXPECT_FALSE(manager->deleteUserImageDataWithIdentifier(identifier, &error));
        EXPECT_TRUE(error && error->is(OVKErrorDomain, 2));
    }
    // Nor does the sweep of stale pictures when a record with such an identifier changes.
    auto hostile = record(1);
    hostile->setGroupUser(user("student", "../AdHocConfiguration.plist"));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*hostile, nullptr));
    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(1), nullptr));
    EXPECT_TRUE(mLog->contains("Failed to remove student image for enrollment record. Image identifier ../AdHocConfiguration.plist"));
    EXPECT_EQ(bytesOf(userFile("AdHocConfiguration.plist")), configuration);
}

TEST_F(LRNConfigurationManagerTests, StalePicturesGoOnceTheRecordsNoLongerPointToThem)
{
    auto manager = makeManager();
    auto picture = [&](std::uint8_t byte) { return *manager->storeUserImageData({byte}, nullptr); };
    const std::string oldStudent = picture(1), newStudent = picture(2), goneTeacher = picture(3), keptTeacher = picture(4);
    auto exists = [&](const std::string& key) { return std::filesystem::exists(userFile("UserImages") / key); };

    auto original = record(1);
    original->setGroupUser(user("student", oldStudent));
    original->setInstructorsByIdentifier({{"gone", user("gone", goneTeacher)}, {"kept", user("kept", keptTeacher)}});
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*original, nullptr));

    auto changed = original->copy();
    changed->setGroupUser(user("student", newStudent));
    changed->setInstructorsByIdentifier({{"kept", user("kept", keptTeacher)}});
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*changed, nullptr));
    EXPECT_FALSE(exists(oldStudent));
    EXPECT_FALSE(exists(goneTeacher));
    EXPECT_TRUE(exists(newStudent));
    EXPECT_TRUE(exists(keptTeacher));

    // When the records cannot be written, the pictures they still point to stay.
    const std::string stored = bytesOf(userFile("AdHocEnrollmentRecords.plist"));
    ErrorPtr error;
    {
        FileSizeLimit full(0);
        EXPECT_FALSE(manager->removeEnrollmentRecordWithIdentifier(group(1), &error));
    }
    EXPECT_TRUE(error && error->is(OVKErrorDomain, 7));
    EXPECT_TRUE(exists(newStudent));
    EXPECT_TRUE(exists(keptTeacher));
    EXPECT_EQ(bytesOf(userFile("AdHocEnrollmentRecords.plist")), stored);

    ASSERT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(1), nullptr));
    EXPECT_FALSE(exists(newStudent));
    EXPECT_FALSE(exists(keptTeacher));
}

TEST_F(LRNConfigurationManagerTests, FailedWritesAreReportedAndLeaveEveryFileAsItWas)
{
    auto manager = makeManager();
    const Value::Data anchor{5};
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{{std::string(kPWEDUUsersKey), Value::Array{}}}));
    ASSERT_TRUE(manager->upsertUserDictionary(profileUser("aux")));
    ASSERT_TRUE(manager->addEnrolledControlGroupIdentifiers({group(1)}, "aux"));
    ASSERT_TRUE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true}}));
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1, {anchor}), nullptr));
    const std::filesystem::path files[] = {systemFile("StudentConfiguration.plist"), systemFile("AuxiliaryUsers.plist"),
                                           systemFile("AuxiliaryEnrollment.plist"), userFile("AdHocConfiguration.plist"),
                                           userFile("AdHocEnrollmentRecords.plist")};
    std::vector<std::string> before;
    for (const auto& file : files) before.push_back(bytesOf(file));

    struct Case {
        const char* name;
        std::function<bool(ErrorPtr*)> operation;
        bool recomputes;
        bool reportsOVK7;
    };
    const Case cases[] = {
        {"upsert", [&](ErrorPtr* e) { return manager->upsertEnrollmentRecord(*record(2), e); }, true, true},
        {"tombstone", [&](ErrorPtr* e) { return manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group(1), e); }, true, true},
        {"remove", [&](ErrorPtr* e) { return manager->removeEnrollmentRecordWithIdentifier(group(1), e); }, true, true},
        {"managed configuration", [&](ErrorPtr*) { return manager->setProfileConfiguration(Value::Dictionary{{"new", 1}}); }, true, false},
        {"ad-hoc configuration", [&](ErrorPtr*) {
             return manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationStudentIdentifierKey), "s"},
                                                    {std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey), Value::Data{1}}});
         }, false, false},
        {"auxiliary user", [&](ErrorPtr*) { return manager->upsertUserDictionary(profileUser("other")); }, false, false},
        {"auxiliary enrollment", [&](ErrorPtr*) { return manager->addEnrolledControlGroupIdentifiers({group(2)}, "aux"); }, false, false},
        {"picture", [&](ErrorPtr* e) { return manager->storeUserImageData({1, 2, 3}, e).has_value(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int posts = mPosts;
        ErrorPtr error;
        bool succeeded;
        {
            FileSizeLimit full(0);
            succeeded = c.operation(&error);
        }
        EXPECT_FALSE(succeeded);
        if (c.reportsOVK7) {
            EXPECT_TRUE(error && error->is(OVKErrorDomain, 7));
        }
        EXPECT_EQ(mPosts, posts + (c.recomputes ? 1 : 0));
        for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(bytesOf(files[i]), before[i]) << files[i];
    }
    EXPECT_TRUE(mCredentials->removed.empty());
    EXPECT_TRUE(std::filesystem::is_empty(userFile("UserImages")) || !std::filesystem::exists(userFile("UserImages")));
}

TEST_F(LRNConfigurationManagerTests, DamagedFilesReadAsNothingAreLoggedAndKeptUntilReplaced)
{
    const std::vector<std::uint8_t> list = *PropertyList::writeBinary(Value(Value::Array{"not", "a", "dictionary"}));
    const std::vector<std::uint8_t> dictionary = *PropertyList::writeBinary(Value(Value::Dictionary{{"key", "a value long enough"}}));
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"not a property list", "garbage, not a property list"},
        {"truncated", std::string(dictionary.begin(), dictionary.end() - 12)},
        {"empty", ""},
        {"another kind", std::string(list.begin(), list.end())},
    };
    const std::pair<const char*, std::filesystem::path> files[] = {
        {"StudentConfiguration.plist", "SystemContainer/Library/StudentConfiguration.plist"},
        {"AuxiliaryUsers.plist", "SystemContainer/Library/AuxiliaryUsers.plist"},
        {"AuxiliaryEnrollment.plist", "SystemContainer/Library/AuxiliaryEnrollment.plist"},
        {"AdHocConfiguration.plist", "Library/learnerd/AdHocConfiguration.plist"},
        {"AdHocEnrollmentRecords.plist", "Library/learnerd/AdHocEnrollmentRecords.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogSink::Installation log = TestLogSink::install();
        for (const auto& [name, path] : files) mRoot.writeFile(path, c.content);

        std::set<std::filesystem::path> asideBefore = unreadableAdHocFiles();
        auto manager = makeManager();
        EXPECT_FALSE(manager->profileConfiguration());
        EXPECT_FALSE(manager->effectiveProfileWarden());
        // A damaged ad-hoc configuration is moved aside, whole, before the first run writes the default.
        std::set<std::filesystem::path> aside = unreadableAdHocFiles();
        for (const auto& kept : asideBefore) aside.erase(kept);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(bytesOf(*aside.begin()), c.content);
        EXPECT_TRUE(log->contains("Moved the unreadable ad-hoc configuration"));
        ASSERT_TRUE(manager->adHocConfiguration());
        EXPECT_EQ(manager->adHocConfiguration()->count(std::string(kOVKAdHocConfigurationAutoAssistEnabledKey)), 1u);
        EXPECT_TRUE(manager->adHocEnrollmentRecordsByGroupIdentifier().empty());
        EXPECT_TRUE(manager->auxiliaryUsersByIdentifier().empty());
        EXPECT_TRUE(manager->auxiliaryEnrolledGroupsByUserIdentifier().empty());
        EXPECT_FALSE(manager->userDictionaryWithIdentifier("aux"));
        EXPECT_FALSE(manager->groupNameWithBeaconID(1));
        EXPECT_TRUE(manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group(1), nullptr));
        EXPECT_TRUE(manager->removeEnrollmentRecordWithIdentifier(group(1), nullptr));

        for (const auto& [name, path] : files) {
            if (std::string_view(name) != "AdHocConfiguration.plist") {
                EXPECT_EQ(mRoot.readFile(path), c.content) << name;
            }
            bool named = false;
            for (const std::string& message : log->messages(LogLevel::Error)) named = named || message.find(name) != std::string::npos;
            EXPECT_TRUE(named) << name << " is not named in the log";
        }
    }

    // A valid change replaces a damaged file; entries that are not records are dropped and named.
    auto manager = makeManager();
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record(1), nullptr));
    Value::Dictionary stored = *storedValue(userFile("AdHocEnrollmentRecords.plist")).dictionary();
    stored["junk entry"] = "not a record";
    stored["bad record"] = Value::Dictionary{{"GroupIdentifier", 1}};
    ASSERT_TRUE(PropertyListFile::write(userFile("AdHocEnrollmentRecords.plist"), Value(stored)));
    auto records = manager->adHocEnrollmentRecordsByGroupIdentifier();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.at(group(1))->isEqual(*record(1)));
    EXPECT_TRUE(mLog->contains("Ignoring the entry junk entry of AdHocEnrollmentRecords.plist"));
    EXPECT_TRUE(mLog->contains("Ignoring the entry bad record of AdHocEnrollmentRecords.plist"));
}

TEST_F(LRNConfigurationManagerTests, EveryChangeOfTheEffectiveStatePostsOneNotification)
{
    auto manager = makeManager();
    EXPECT_EQ(mPosts, 1);  // the first recompute
    auto key = manager->storeUserImageData({1}, nullptr);
    ASSERT_TRUE(key);

    struct Case {
        const char* name;
        std::function<void()> operation;
        int posts;
    };
    const Case cases[] = {
        {"managed configuration", [&] { manager->setProfileConfiguration(Value::Dictionary{{"k", 1}}); }, 1},
        {"ad-hoc configuration", [&] { manager->setAdHocConfiguration(LRNConfigurationManager::defaultAdHocProfile()); }, 1},
        {"active user", [&] { manager->setActiveUserIdentifier("student"); }, 1},
        {"upsert", [&] { manager->upsertEnrollmentRecord(*record(1), nullptr); }, 1},
        {"tombstone", [&] { manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group(1), nullptr); }, 1},
        {"remove", [&] { manager->removeEnrollmentRecordWithIdentifier(group(1), nullptr); }, 1},
        {"records written directly", [&] { manager->setAdHocEnrollmentRecordsByGroupIdentifier({}); }, 0},
        {"auxiliary user", [&] { manager->upsertUserDictionary(profileUser("aux")); }, 0},
        {"auxiliary enrollment", [&] { manager->addEnrolledControlGroupIdentifiers({group(1)}, "aux"); }, 0},
        {"store picture", [&] { manager->storeUserImageData({2}, nullptr); }, 0},
        {"delete picture", [&] { manager->deleteUserImageDataWithIdentifier(*key, nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = mPosts;
        c.operation();
        EXPECT_EQ(mPosts, before + c.posts);
    }
    EXPECT_EQ(manager->activeUserIdentifier(), "student");
}

TEST_F(LRNConfigurationManagerTests, SharedManagerIsOneInstanceOverTheDefaultFiles)
{
    auto shared = LRNConfigurationManager::sharedManager();
    EXPECT_EQ(LRNConfigurationManager::sharedManager(), shared);
    ASSERT_TRUE(shared->setProfileConfiguration(Value::Dictionary{{"k", 1}}));
    EXPECT_EQ(storedValue(systemFile("StudentConfiguration.plist")), Value(Value::Dictionary{{"k", 1}}));
    // The process's credential store, in files under the root.
    ASSERT_TRUE(shared->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true}}));
    EXPECT_TRUE(std::filesystem::is_directory(mRoot / "Credentials"));
    EXPECT_EQ(makeManager()->profileConfiguration(), (Value::Dictionary{{"k", 1}}));
}

}  // namespace
