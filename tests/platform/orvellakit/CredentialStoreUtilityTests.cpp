/*
 * Checks that certificates and identities put into a credential store can be read back,
 * fingerprinted and removed, and that bad IDs, damaged files or an absent store give failures
 * instead of results. The fixture joins an OVKCredentialStoreUtility to a FileCredentialStore over
 * a temporary directory. Tests add an item through mUtility, keep the persistent ID it returns,
 * and often read it back through restarted(), so that the answer has to come from the files. The
 * ID also leads to the item's files on disk, which some tests inspect or damage directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/services/linux/FileCredentialStore.h"
#include "support/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroup = "com.quillon.learnerd";

// Takes two digits at a time, so "3082" gives the bytes 0x30 and 0x82, and an odd last digit is
// dropped. A pair such as "zz" makes std::stoi throw, and since the certificate below is built
// during static initialization, that would end the program.
Value::Data fromHex(std::string_view hex)
{
    Value::Data bytes;
    // Comparing i + 1 with the size, rather than i with size() - 1, keeps empty input from
    // wrapping the unsigned subtraction.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Made elsewhere: a self-signed P-256 certificate for "leader: Mr Anchor", with the SHA-256 of its
// DER bytes as any other tool prints it.
const Value::Data kAnchorCertificate = fromHex(
    "3082018d30820133a00302010202146e3900d0cceab7872d4a8d58d8b8031f613f0e31300a06082a8648ce3d040302301c31"
    "1a301806035504030c116c65616465723a204d7220416e63686f72301e170d3236313233303034303933335a170d33363132"
    "32373034303933335a301c311a301806035504030c116c65616465723a204d7220416e63686f723059301306072a8648ce3d"
    "020106082a8648ce3d03010703420004f215466e26b10a14ce323c7085cc40dc2eb588c7a81ebc494b0c72b851ac38655924"
    "c01816196235bebf005269f834687827f8dd46024708016b8ff4c455fd30a3533051301d0603551d0e041604145a9178ade6"
    "45c07ec539c0be3f3f3caf60bef803301f0603551d230418301680145a9178ade645c07ec539c0be3f3f3caf60bef803300f"
    "0603551d130101ff040530030101ff300a06082a8648ce3d040302034800304502207d56945562f1ec2eee70b12a0898c8e1"
    "89bd6ac2c307d46087b46f5aef15ebee022100d73c3c58d2fd48fedda1a1340d150cd2ab6e83008d604dd67e795a43a38d6b"
    "55");
// Compared as a string, so the form matters as well as the value: lower-case hex without
// separators.
constexpr std::string_view kAnchorFingerprint = "0a1a255995f71499e535db4c08516bbefe7238f99d155b4ef4daf9a7d14f54e9";

class CredentialStoreUtilityTest : public ::testing::Test {
protected:
    fs::path root() const { return mTemporary / "Credentials"; }
    // A utility as a restarted daemon makes it: a new store over the same files.
    std::shared_ptr<OVKCredentialStoreUtility> restarted() const
    {
        return OVKCredentialStoreUtility::make(std::make_shared<FileCredentialStore>(root()));
    }
    // Rebuilds the path the store uses: the root, the access group, then the ID's string form with
    // ".cer" or ".key" added. A change to the store's layout has to be made here too.
    fs::path itemFile(const Value::Data& persistentID, std::string_view suffix) const
    {
        return root() / kGroup / (OVKCredentialStoreUtility::persistentIDString(persistentID) + std::string(suffix));
    }

    // Makes an identity without storing it; added() does that. A failure is recorded but does not
    // stop the test, and the caller then gets null.
    std::shared_ptr<const Identity> newIdentity(std::string_view commonName = "member: student-1 7D3E")
    {
        ErrorPtr error;
        auto identity = mUtility->createIdentityWithCommonName(commonName, &error);
        EXPECT_TRUE(identity) << (error ? error->description() : "");
        return identity;
    }
    // Dereferences the identity, so it must not be null. gtest's ASSERT macros cannot be used in a
    // function that returns a value, so a failed add is recorded and answered with an empty ID.
    Value::Data added(const std::shared_ptr<const Identity>& identity)
    {
        ErrorPtr error;
        std::optional<Value::Data> persistentID = mUtility->addItem(*identity, kGroup, &error);
        EXPECT_TRUE(persistentID) << (error ? error->description() : "");
        return persistentID.value_or(Value::Data{});
    }

    // The expiry test compares for exact equality with the clock's default start plus 730 * 86400
    // = 63,072,000 seconds, which real time would not allow.
    std::shared_ptr<ManualClock> mClock = ManualClock::install();
    TestLogSink::Installation mLog = TestLogSink::install();
    TemporaryDirectory mTemporary;
    // Must stay below mTemporary: members are initialized in the order of declaration, and
    // restarted() reads mTemporary through root().
    std::shared_ptr<OVKCredentialStoreUtility> mUtility = restarted();
};

TEST_F(CredentialStoreUtilityTest, IdentityIsFoundByItsPersistentIDAfterARestartUntilRemoved)
{
    auto identity = newIdentity();
    Value::Data persistentID = added(identity);

    // A new store holds nothing in memory from the add, so both the certificate and its key must
    // have reached the disk.
    auto copy = restarted()->copyIdentityWithPersistentID(persistentID);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isEqual(*identity));
    EXPECT_EQ(OVKCredentialStoreUtility::getCommonNamesForCertificate(copy->certificate()),
              std::vector<std::string>{"member: student-1 7D3E"});
    // Valid for the default two years from the clock's now.
    EXPECT_EQ(OVKCredentialStoreUtility::getIdentityExpirationDate(copy)->secondsSinceReferenceDate,
              ManualClock::kDefaultWallStart + 730 * 86400.0);
    // The identity's identifier also gives its certificate, as sent to peers.
    auto certificate = restarted()->copyCertificateWithPersistentID(persistentID);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->der(), OVKCredentialStoreUtility::getIdentityPublicCertificateData(identity));

    // Removed through one store and then looked up through another that was open all along, so
    // mUtility must not go on answering from anything it remembers.
    EXPECT_TRUE(restarted()->removeItemWithPersistentID(persistentID));
    ErrorPtr error;
    EXPECT_FALSE(mUtility->copyIdentityWithPersistentID(persistentID, &error));
    EXPECT_TRUE(error && error->is(kCredentialStoreErrorDomain, kCredentialStoreErrorItemNotFound));
    EXPECT_FALSE(mUtility->copyCertificateWithPersistentID(persistentID));
    // A second removal reports failure rather than passing as already done.
    EXPECT_FALSE(mUtility->removeItemWithPersistentID(persistentID));
    // Asking for what is not there is the callers' to report, not damage.
    EXPECT_TRUE(mLog->messages(LogLevel::Error).empty());
}

TEST_F(CredentialStoreUtilityTest, ItemsGetPrivateFilesInTheAccessGroup)
{
    Value::Data identityID = added(newIdentity());
    auto anchor = Certificate::fromDER(kAnchorCertificate, nullptr);
    ASSERT_TRUE(anchor);
    std::optional<Value::Data> anchorID = mUtility->addItem(*anchor, kGroup);
    ASSERT_TRUE(anchorID);
    EXPECT_NE(*anchorID, identityID);

    EXPECT_EQ(mTemporary.modeOf(root() / kGroup), 0700U);
    // An identity takes two files and a bare certificate one. All are readable and writable by the
    // owner alone, the public certificates included.
    for (const fs::path& file : {itemFile(identityID, ".cer"), itemFile(identityID, ".key"), itemFile(*anchorID, ".cer")})
        EXPECT_EQ(mTemporary.modeOf(file), 0600U) << file;
    EXPECT_FALSE(fs::exists(itemFile(*anchorID, ".key")));

    auto copy = restarted()->copyCertificateWithPersistentID(*anchorID);
    ASSERT_TRUE(copy);
    // The DER bytes must survive unchanged, since the fingerprint is taken over them.
    EXPECT_EQ(copy->der(), kAnchorCertificate);
}

TEST_F(CredentialStoreUtilityTest, FingerprintsAreTheSHA256OfTheCertificateAndStayTheSame)
{
    auto anchor = Certificate::fromDER(kAnchorCertificate, nullptr);
    ASSERT_TRUE(anchor);
    // Checks against a value computed elsewhere; comparing two results of the utility would not
    // notice the same mistake in both.
    EXPECT_EQ(OVKCredentialStoreUtility::getCertificateFingerprint(anchor), kAnchorFingerprint);
    std::optional<Value::Data> anchorID = mUtility->addItem(*anchor, kGroup);
    ASSERT_TRUE(anchorID);
    EXPECT_EQ(OVKCredentialStoreUtility::getCertificateFingerprint(restarted()->copyCertificateWithPersistentID(*anchorID)),
              kAnchorFingerprint);

    auto identity = newIdentity();
    std::optional<std::string> fingerprint = OVKCredentialStoreUtility::getIdentityFingerprint(identity);
    // Two empty optionals compare equal, so without this check the comparisons below could pass
    // with no fingerprint at all.
    ASSERT_TRUE(fingerprint);
    // SHA-256 gives 32 bytes, and two hex digits for each make 64.
    EXPECT_EQ(fingerprint->size(), 64U);
    EXPECT_EQ(fingerprint->find_first_not_of("0123456789abcdef"), std::string::npos);
    Value::Data identityID = added(identity);
    EXPECT_EQ(OVKCredentialStoreUtility::getIdentityFingerprint(restarted()->copyIdentityWithPersistentID(identityID)), fingerprint);
    EXPECT_EQ(OVKCredentialStoreUtility::getCertificateFingerprint(identity->certificate()), fingerprint);
    // Two identities of the same name are still two.
    EXPECT_NE(OVKCredentialStoreUtility::getIdentityFingerprint(newIdentity()), fingerprint);

    // Null is an accepted argument for these getters and yields an empty optional or an empty
    // list.
    EXPECT_FALSE(OVKCredentialStoreUtility::getIdentityFingerprint(nullptr));
    EXPECT_FALSE(OVKCredentialStoreUtility::getCertificateFingerprint(nullptr));
    EXPECT_FALSE(OVKCredentialStoreUtility::getIdentityExpirationDate(nullptr));
    EXPECT_FALSE(OVKCredentialStoreUtility::getIdentityPublicCertificateData(nullptr));
    EXPECT_TRUE(OVKCredentialStoreUtility::getCommonNamesForCertificate(nullptr).empty());
}

// Whatever is wrong with an item, a copy answers nothing usable and says so in the log, and the
// identity's certificate alone is never taken for the identity.
TEST_F(CredentialStoreUtilityTest, DamagedItemsAreLoggedAndNeverAnswered)
{
    struct Case {
        const char* name;
        std::function<void(const Value::Data& persistentID)> damage;
        // Whether the certificate can still be read by itself after the damage. It is false only
        // where the .cer file is hit, as harm to the key leaves the certificate whole.
        bool certificateUsable;
    };
    // The stream is a temporary, closed at the end of the statement, so the content is written out
    // before the store reads the file.
    auto overwrite = [](const fs::path& path, std::string_view content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    };
    // In the last case both files are well formed and only their pairing is wrong, so parsing
    // alone cannot catch it. The copy needs overwrite_existing because the item already has a key
    // file, and copy_file would otherwise fail.
    const Case cases[] = {
        {"certificate that does not parse", [&](const Value::Data& id) { overwrite(itemFile(id, ".cer"), "not a certificate"); }, false},
        {"key file missing", [&](const Value::Data& id) { fs::remove(itemFile(id, ".key")); }, true},
        {"key file damaged", [&](const Value::Data& id) { overwrite(itemFile(id, ".key"), "0123456789"); }, true},
        {"key of another identity",
         [&](const Value::Data& id) { fs::copy_file(itemFile(added(newIdentity()), ".key"), itemFile(id, ".key"),
                                                    fs::copy_options::overwrite_existing); },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Value::Data persistentID = added(newIdentity());
        test.damage(persistentID);
        // Counted after the damage, because the log carries over from case to case and one case
        // adds a second identity while doing its damage.
        std::size_t logged = mLog->messages(LogLevel::Error).size();

        ErrorPtr error;
        EXPECT_FALSE(restarted()->copyIdentityWithPersistentID(persistentID, &error));
        EXPECT_TRUE(error);
        // Exactly one new line per failed copy. ASSERT rather than EXPECT, since back() below
        // needs a list that is not empty.
        ASSERT_EQ(mLog->messages(LogLevel::Error).size(), logged + 1);
        EXPECT_NE(mLog->messages(LogLevel::Error).back().find(OVKCredentialStoreUtility::persistentIDString(persistentID)),
                  std::string::npos);
        // Comes after the count, so anything this read logs falls into the next case's starting
        // number.
        EXPECT_EQ(static_cast<bool>(restarted()->copyCertificateWithPersistentID(persistentID)), test.certificateUsable);
    }
}

TEST_F(CredentialStoreUtilityTest, ABadPersistentIDOrNoStoreFailsWithAnError)
{
    ErrorPtr error;
    // An ID of the wrong form is told apart from a well-formed one with no item, which gives
    // kCredentialStoreErrorItemNotFound.
    EXPECT_FALSE(mUtility->copyIdentityWithPersistentID(Value::Data{1, 2, 3}, &error));
    EXPECT_TRUE(error && error->is(kCredentialStoreErrorDomain, kCredentialStoreErrorInvalidParameter));
    EXPECT_FALSE(mUtility->removeItemWithPersistentID(Value::Data{}));

    auto none = OVKCredentialStoreUtility::make(nullptr);
    // Made by the working utility, because one without a store cannot create an identity to pass
    // to addItem.
    auto identity = newIdentity();
    // Cleared before each call, so that an error left by the previous one cannot satisfy the
    // check.
    error = nullptr;
    EXPECT_FALSE(none->createIdentityWithCommonName("member: x y", &error));
    EXPECT_TRUE(error);
    error = nullptr;
    EXPECT_FALSE(none->addItem(*identity, kGroup, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(none->addItem(*identity->certificate(), kGroup));
    // Parentheses matter: this is sixteen bytes of value 1, while braces would give the two bytes
    // 16 and 1.
    EXPECT_FALSE(none->copyIdentityWithPersistentID(Value::Data(16, 1)));
    EXPECT_FALSE(none->copyCertificateWithPersistentID(Value::Data(16, 1)));
    EXPECT_FALSE(none->removeItemWithPersistentID(Value::Data(16, 1)));
}

}  // namespace
