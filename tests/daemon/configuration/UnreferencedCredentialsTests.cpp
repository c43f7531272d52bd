/*
 * Puts credential items on disk beside the configurations that name them, lets a newly made
 * manager run removeUnreferencedCredentials, and checks which item files are left. A fixture
 * helper stores a whole ad-hoc student and returns the persistent IDs it names, which later serve
 * as the list of what must survive. One test mixes named, stray and foreign items and expects just
 * the strays to go. The other spoils one source at a time and expects nothing to go. The log is
 * matched as well, because it has to account for each removal and for the reason nothing was
 * removed.
 */
#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/daemon/configuration/ConfigurationManagerFixture.h"

// At start the daemon deletes the credential items that no stored configuration names, and
// nothing at all while any configuration cannot be read.

namespace {

using Record = LRNControlGroupEnrollmentRecord;

const std::string kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

// The number sets both the group identifier and the name, so 2 gives an identifier ending in ":2"
// and "Class 2". Two calls with the same number therefore mean the same class, whatever their
// anchors.
std::shared_ptr<Record> record(int number, std::vector<Value::Data> anchors)
{
    auto student = std::make_shared<OVKUser>();
    student->displayName = "Student";
    return Record::make(GVFControlGroupIdentifier::fromString(kOrganization + ":" + std::to_string(number)), "Class " + std::to_string(number),
                        std::nullopt, {}, std::move(anchors), student, false, false, false);
}

class UnreferencedCredentialsTest : public ConfigurationManagerFixture {
protected:
    // An item's files share the persistent ID as their base name and differ in the suffix, ".cer"
    // or ".key", inside the directory of their access group.
    std::filesystem::path itemFile(const Value::Data& persistentID, std::string_view suffix, std::string_view group = kGroup) const
    {
        return mRoot / "Credentials" / group / (OVKCredentialStoreUtility::persistentIDString(persistentID) + std::string(suffix));
    }
    // What an add that ended between its two files leaves: a key without its certificate.
    Value::Data lonelyKey()
    {
        const Value::Data persistentID = storedIdentity().second;
        std::filesystem::remove(itemFile(persistentID, ".cer"));
        return persistentID;
    }
    // Reads the whole log of the test, so the lines of several runs add up.
    std::vector<std::string> removalLines() const
    {
        std::vector<std::string> lines;
        for (const LogRecord& record : mLog->records())
            if (record.fullMessage.starts_with("Removed the credential item")) lines.push_back(record.fullMessage);
        return lines;
    }
    // An ad-hoc student with a current and a staged identity and two classes, one of them
    // tombstoned: everything it names.
    std::vector<Value::Data> storeAdHocStudentWithClasses()
    {
        const Value::Data current = storedIdentity().second, staged = storedIdentity().second;
        const Value::Data anchor = storedAnchor().second, tombstonedAnchor = storedAnchor().second;
        // The credentials have to be stored first, because the configuration refers to them by the
        // persistent IDs they were given.
        storeAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), true},
                                 {std::string(kOVKAdHocConfigurationStudentIdentifierKey), "student-1"},
                                 {std::string(kOVKAdHocConfigurationStudentIdentityPersistentIDKey), current},
                                 {std::string(kOVKAdHocConfigurationStagedStudentIdentityPersistentIDKey), staged}});
        // This manager serves only to store the records. The tests make another one afterwards, as
        // a new start of the daemon would.
        auto manager = makeManager();
        EXPECT_TRUE(manager->upsertEnrollmentRecord(*record(1, {anchor}), nullptr));
        EXPECT_TRUE(manager->upsertEnrollmentRecord(*record(2, {tombstonedAnchor}), nullptr));
        // A record made without anchors is enough here, since just its group identifier is used.
        EXPECT_TRUE(manager->tombstoneEnrollmentRecordForCourseWithIdentifier(record(2, {})->groupIdentifier(), nullptr));
        // The tombstoned class's anchor is among them: a tombstoned record still counts as naming
        // its credentials.
        return {current, staged, anchor, tombstonedAnchor};
    }
};

TEST_F(UnreferencedCredentialsTest, ItemsNoStoredConfigurationNamesAreRemovedAndEveryNamedOneIsKept)
{
    std::vector<Value::Data> named = storeAdHocStudentWithClasses();
    // A managed configuration stored beside it, with its identity, anchors and resource identity.
    const Value::Data managedIdentity = storedIdentity().second, managedAnchor = storedAnchor().second,
                      resourceIdentity = storedIdentity().second;
    storeProfileConfiguration({{std::string(kPWEDUOrganizationUUIDKey), kOrganization},
                               {std::string(kPWEDUPayloadCertificatePersistentIDKey), managedIdentity},
                               {std::string(kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey), Value::Array{managedAnchor}},
                               {std::string(kPWEDUResourcePayloadCertificatePersistentIDKey), resourceIdentity}});
    named.insert(named.end(), {managedIdentity, managedAnchor, resourceIdentity});

    // One stray of each shape: an identity, an anchor and a key whose certificate file is gone.
    const Value::Data strayIdentity = storedIdentity().second, strayAnchor = storedAnchor().second, strayKey = lonelyKey();
    // Another group's items are not the daemon's to judge.
    ErrorPtr error;
    auto foreign = mUtility->createIdentityWithCommonName("someone else's", &error);
    ASSERT_TRUE(foreign);
    const std::optional<Value::Data> foreignID = mUtility->addItem(*foreign, "com.example.other", &error);
    ASSERT_TRUE(foreignID);

    // Made after everything is in place, so that it starts from the stored state.
    auto manager = makeManager();
    EXPECT_EQ(manager->removeUnreferencedCredentials(), 3u);
    for (const Value::Data& persistentID : named) EXPECT_TRUE(isStored(persistentID)) << OVKCredentialStoreUtility::persistentIDString(persistentID);
    for (const Value::Data& persistentID : {strayIdentity, strayAnchor, strayKey}) {
        // Both suffixes are checked for each stray, so half an item left behind would be caught.
        for (const char* suffix : {".cer", ".key"})
            EXPECT_FALSE(std::filesystem::exists(itemFile(persistentID, suffix))) << itemFile(persistentID, suffix);
    }
    EXPECT_TRUE(std::filesystem::exists(itemFile(*foreignID, ".key", "com.example.other")));
    const std::vector<std::string> lines = removalLines();
    ASSERT_EQ(lines.size(), 3u);
    // Each stray has exactly one line and there are three lines in total, so no line can concern
    // an item that was kept.
    for (const Value::Data& persistentID : {strayIdentity, strayAnchor, strayKey})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find(OVKCredentialStoreUtility::persistentIDString(persistentID)) != std::string::npos;
                                }),
                  1);

    // The next start finds nothing more to remove.
    EXPECT_EQ(makeManager()->removeUnreferencedCredentials(), 0u);
    // The log still holds the first run's three lines; a fourth would mean that the second run
    // removed something.
    EXPECT_EQ(removalLines().size(), 3u);
    // Seven items: four named by the ad-hoc student and three by the managed configuration. The
    // foreign item is not part of this count.
    EXPECT_EQ(storedItemCount(), named.size());
}

TEST_F(UnreferencedCredentialsTest, NothingIsRemovedWhileAnyConfigurationCannotBeRead)
{
    // damage runs after a sound state has been stored; why is a text that the logged reason has to
    // contain.
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* why;
    };
    // Keeps the start of a binary property list but nothing usable after it. The parent directory
    // is made first, as no earlier step of a case has to have made it.
    const auto garble = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << "bplist00 and then nothing that parses";
    };
    const std::vector<Case> cases{
        {"a damaged managed configuration",
         [&] { garble(mRoot / "SystemContainer" / "Library" / "StudentConfiguration.plist"); },
         "StudentConfiguration.plist"},
        {"damaged stored records", [&] { garble(userFile("AdHocEnrollmentRecords.plist")); },
         "AdHocEnrollmentRecords.plist"},
        {"damaged auxiliary users",
         [&] { garble(mRoot / "SystemContainer" / "Library" / "AuxiliaryUsers.plist"); },
         "AuxiliaryUsers.plist"},
        // The recompute moves it aside and starts afresh; what the old one named may be wanted back.
        {"an unreadable ad-hoc configuration, moved aside",
         [&] { garble(userFile("AdHocConfiguration.plist")); }, "unreadable ad-hoc configuration"},
        {"a credential group others may enter",
         [&] {
             // Adds group access to the directory and leaves the items themselves untouched, so it
             // is the listing that is refused and not a damaged file.
             std::filesystem::permissions(mRoot / "Credentials" / kGroup, std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
                                          std::filesystem::perm_options::add);
         },
         "cannot be listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored again for each case, because the end of the loop deletes everything.
        const std::vector<Value::Data> named = storeAdHocStudentWithClasses();
        // Without an item that would otherwise be removed, a result of 0 would prove nothing.
        const Value::Data stray = storedAnchor().second;
        c.damage();

        auto manager = makeManager();
        EXPECT_EQ(manager->removeUnreferencedCredentials(), 0u);
        // Replaces the mode with owner-only access before the items are looked at. This undoes the
        // last case's damage.
        std::filesystem::permissions(mRoot / "Credentials" / kGroup, std::filesystem::perms::owner_all);
        EXPECT_TRUE(isStored(stray));
        for (const Value::Data& persistentID : named) EXPECT_TRUE(isStored(persistentID));
        EXPECT_TRUE(removalLines().empty());
        const std::vector<std::string> lines = errors();
        // One line has to carry both the decision to keep everything and the reason for this case.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("Keeping every credential item") && line.find(c.why) != std::string::npos;
        })) << c.what;

        // The next case starts from an empty root.
        for (const char* made : {"Credentials", "Library", "SystemContainer"}) std::filesystem::remove_all(mRoot / made);
    }
}

}  // namespace
