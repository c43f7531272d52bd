/*
 * Checks the file-backed credential store and the certificate and identity objects it works with.
 * Each test gets a manual clock and a temporary directory, makes identities through the store,
 * adds them to an access group and reads them back by persistent identifier, often through a
 * second store on the same directory so that the answer has to come from the files. Other tests
 * feed the decoder altered certificates, or change files, links and directories behind the store's
 * back, and expect a particular error code. Together they also fix the file layout: a directory
 * for each group, with a certificate and a key file for each identity.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/linux/FileCredentialStore.h"
#include "support/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroup = "com.quillon.learnerd";

// Turns two digits at a time into one byte, so "3082" gives 0x30, 0x82. A single digit left at the
// end is dropped, and a pair without any hexadecimal digit makes std::stoi throw.
Value::Data fromHex(std::string_view hex)
{
    Value::Data bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string toHex(const Value::Data& bytes)
{
    std::string text;
    // Room for two digits and the terminating null that snprintf writes.
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Made elsewhere: an EC certificate whose subject has two common names ("leader: Ms Example",
// then "second name") and whose end date, in 2059, is written as a GeneralizedTime.
const Value::Data kForeignCertificate = fromHex(
    "308201ef30820195a0030201020214162af552ea61416152ce9c84a15e1618745a5b4e300a06082a8648ce3d040302304c31"
    "173015060355040a0c0e4578616d706c65205363686f6f6c311b301906035504030c126c65616465723a204d73204578616d"
    "706c653114301206035504030c0b7365636f6e64206e616d653020170d3236313233303033343434345a180f323035393131"
    "30373033343434345a304c31173015060355040a0c0e4578616d706c65205363686f6f6c311b301906035504030c126c6561"
    "6465723a204d73204578616d706c653114301206035504030c0b7365636f6e64206e616d653059301306072a8648ce3d0201"
    "06082a8648ce3d0301070342000496f5b00d5930dabc1471f9a253e87731061b4cf5f21c9230ccf5c080a20efaad40761e02"
    "45095c07e146b6f9d82b4892b9d44ed7dae923d4ae2e57da047f2eefa3533051301d0603551d0e04160414c24dbead22628a"
    "e479fdbe65b0404821cdc00af1301f0603551d23041830168014c24dbead22628ae479fdbe65b0404821cdc00af1300f0603"
    "551d130101ff040530030101ff300a06082a8648ce3d04030203480030450221008ef0bac1a83882d35032af80bb5d8b9890"
    "80fd761feab00cbe5e5725ed12b7a402205ccb5c79347c6ad247712c1e1d96a93d3dfd3f2b4248dba831f0e51ff830b5e6");
// Compared as text with the result of toHex(), so it has to be written in lower case.
constexpr std::string_view kForeignFingerprint = "f92be190e0c66311614bfded5012c4454f537a75d66c954ed60520af2d42534a";
// 2059-11-07 03:44:44 UTC
constexpr double kForeignExpiration = 1857095084.0;

// The common name of a student identity: "member: <student identifier> <UUID>", longer than the
// 64 characters that X.520 suggests.
const std::string kStudentCommonName =
    "member: 6F1D2C3B-0A9E-4D8F-B7C6-5E4D3C2B1A09 2B7E1516-28AE-D2A6-ABF7-158809CF4F3C";

// Uses lstat, so a link would show its own mode and not that of its target. The mask keeps the
// set-id and sticky bits beside the usual nine, so a comparison with 0600 also proves those bits
// are clear. If the call fails the test is marked failed and 0 is returned.
mode_t permissions(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Replaces the bytes of an existing file and leaves its mode and owner alone, so a store that then
// refuses the file does so because of its content.
void overwrite(const fs::path& path, const Value::Data& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The stream buffer iterator takes bytes as they are, without skipping white space. A file that
// cannot be opened gives an empty result.
Value::Data contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Value::Data(std::istreambuf_iterator<char>(in), {});
}

// A null error gives false, so a test using this also proves that the failing call did set its
// error.
bool hasCode(const ErrorPtr& error, std::int64_t code)
{
    return error && error->is(kCredentialStoreErrorDomain, code);
}

class CredentialStoreTest : public ::testing::Test {
protected:
    // A child of the temporary directory and not the directory itself, so a test can tell whether
    // the store has created anything at all.
    fs::path root() const { return mTemporary / "Keychains"; }
    // Repeats the store's naming: the group is a directory, and the file is the identifier in
    // lower-case hexadecimal with a suffix. An identifier beginning with bytes 0a ff gives a name
    // beginning with "0aff". The tests reach behind the store through this path, so it must change
    // together with the store's layout.
    fs::path itemFile(const Value::Data& persistentID, std::string_view suffix, std::string_view group = kGroup) const
    {
        return root() / group / (toHex(persistentID) + std::string(suffix));
    }
    // Gives a store with no memory of earlier calls, as after a restart.
    std::shared_ptr<FileCredentialStore> reopened() const { return std::make_shared<FileCredentialStore>(root()); }

    // A failure is recorded but does not stop the test, and null is returned. Callers that go on
    // to use the identity check it first or rely on creation having worked.
    std::shared_ptr<const Identity> newIdentity(const std::string& commonName = kStudentCommonName,
                                                IdentityParameters parameters = {})
    {
        ErrorPtr error;
        auto identity = mStore->createIdentityWithCommonName(commonName, parameters, &error);
        EXPECT_TRUE(identity) << (error ? error->description() : "");
        return identity;
    }
    // The identity must not be null. If adding fails, an empty identifier comes back, which the
    // store refuses as an invalid parameter.
    Value::Data addIdentity(const std::shared_ptr<const Identity>& identity, std::string_view group = kGroup)
    {
        ErrorPtr error;
        std::optional<Value::Data> persistentID = mStore->addItem(*identity, group, &error);
        EXPECT_TRUE(persistentID) << (error ? error->description() : "");
        return persistentID.value_or(Value::Data{});
    }

    std::shared_ptr<ManualClock> mClock = ManualClock::install();
    // Must stay declared before mStore, whose initialiser calls reopened() and so needs this path.
    // Members are destroyed in reverse order, so the fixture's store also lets go before the
    // directory does.
    TemporaryDirectory mTemporary;
    std::shared_ptr<FileCredentialStore> mStore = reopened();
};

TEST_F(CredentialStoreTest, NewIdentityHasTheCommonNameAndIsValidFromNowForTheGivenDays)
{
    auto identity = newIdentity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->certificate()->commonNames(), std::vector<std::string>{kStudentCommonName});
    // No parameters were given, so this also fixes the default validity at 730 days of 86400
    // seconds.
    EXPECT_EQ(identity->certificate()->expirationDate(), Value::Date{ManualClock::kDefaultWallStart + 730 * 86400.0});
    EXPECT_EQ(identity->certificate()->fingerprint().size(), 32U);

    // The half second is dropped, since certificate dates hold whole seconds: the end expected
    // below is the start plus 1000 plus one day, not plus 1000.5.
    mClock->advance(1000.5);
    auto later = newIdentity("leader: Mr Later", {.keyType = KeyType::P256, .validityDays = 1});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->certificate()->commonNames(), std::vector<std::string>{"leader: Mr Later"});
    EXPECT_EQ(later->certificate()->expirationDate(), Value::Date{ManualClock::kDefaultWallStart + 1000 + 86400.0});
    EXPECT_NE(later->certificate()->fingerprint(), identity->certificate()->fingerprint());
}

TEST_F(CredentialStoreTest, UnusableIdentityParametersAreRefused)
{
    // The names are empty, not valid UTF-8, holding a null, and 1025 bytes long; the day counts
    // are zero, negative and far too large. The name with the null is given its length of 10, as a
    // plain literal would end after "nul" and be an ordinary name.
    const struct {
        std::string commonName;
        int validityDays;
    } cases[] = {{"", 730}, {"bad \xff utf-8", 730}, {std::string("nul\0inside", 10), 730},
                 {std::string(1025, 'x'), 730}, {"member: x", 0}, {"member: x", -5}, {"member: x", 1000000}};
    for (const auto& c : cases) {
        ErrorPtr error;
        EXPECT_FALSE(mStore->createIdentityWithCommonName(c.commonName, {.keyType = KeyType::P256, .validityDays = c.validityDays}, &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorInvalidParameter)) << c.commonName << " " << c.validityDays;
    }
}

// Adds the key type as a parameter to the same fixture, so that storing and reading back is tried
// with each kind of key.
class CredentialStoreKeyTypeTest : public CredentialStoreTest, public ::testing::WithParamInterface<KeyType> {};

TEST_P(CredentialStoreKeyTypeTest, StoredIdentityReadsBackFromAnotherStoreOnTheSameRoot)
{
    auto identity = newIdentity(kStudentCommonName, {.keyType = GetParam(), .validityDays = 400});
    ASSERT_TRUE(identity);
    Value::Data persistentID = addIdentity(identity);
    // The identifier has one fixed size whatever the key type.
    EXPECT_EQ(persistentID.size(), FileCredentialStore::kPersistentIDSize);

    auto restarted = reopened();
    ErrorPtr error;
    auto copy = restarted->copyIdentityWithPersistentID(persistentID, &error);
    ASSERT_TRUE(copy) << error->description();
    EXPECT_TRUE(copy->isEqual(*identity));
    EXPECT_EQ(copy->certificate()->der(), identity->certificate()->der());
    EXPECT_EQ(copy->certificate()->fingerprint(), identity->certificate()->fingerprint());
    EXPECT_EQ(copy->certificate()->expirationDate(), identity->certificate()->expirationDate());
    EXPECT_EQ(copy->certificate()->commonNames(), std::vector<std::string>{kStudentCommonName});

    // The identifier of an identity also names its certificate.
    auto certificate = restarted->copyCertificateWithPersistentID(persistentID, &error);
    ASSERT_TRUE(certificate);
    EXPECT_TRUE(certificate->isEqual(*identity->certificate()));
}

// The parameterised test runs for the types listed here and no others, so a new key type needs an
// entry to be covered.
INSTANTIATE_TEST_SUITE_P(KeyTypes, CredentialStoreKeyTypeTest, ::testing::Values(KeyType::P256, KeyType::P384, KeyType::RSA2048));

TEST_F(CredentialStoreTest, ForeignCertificateReadsItsNamesDateAndFingerprint)
{
    ErrorPtr error;
    auto certificate = Certificate::fromDER(kForeignCertificate, &error);
    // The text after << is evaluated only if the assertion fails. Dereferencing the error there
    // relies on a refused certificate having set it.
    ASSERT_TRUE(certificate) << error->description();
    EXPECT_EQ(certificate->commonNames(), (std::vector<std::string>{"leader: Ms Example", "second name"}));
    EXPECT_EQ(certificate->expirationDate(), Value::Date{kForeignExpiration});
    EXPECT_EQ(toHex(certificate->fingerprint()), kForeignFingerprint);
    EXPECT_EQ(certificate->der(), kForeignCertificate);

    // Stores the certificate with no private key; the last check of this test depends on that.
    std::optional<Value::Data> persistentID = mStore->addItem(*certificate, kGroup, &error);
    ASSERT_TRUE(persistentID);
    auto reloaded = reopened()->copyCertificateWithPersistentID(*persistentID, &error);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(toHex(reloaded->fingerprint()), kForeignFingerprint);
    EXPECT_TRUE(reloaded->isEqual(*certificate));
    EXPECT_EQ(reloaded->hash(), certificate->hash());

    // A certificate alone is no identity.
    EXPECT_FALSE(mStore->copyIdentityWithPersistentID(*persistentID, &error));
    EXPECT_TRUE(hasCode(error, kCredentialStoreErrorItemNotFound));
}

TEST_F(CredentialStoreTest, BytesThatAreNotOneCertificateAreRefused)
{
    // The header 30 82 01 ef announces 495 bytes after its own 4, so 499 in all. One byte fewer
    // and one byte more must both be refused, which means that the length has to match exactly.
    Value::Data truncated(kForeignCertificate.begin(), kForeignCertificate.end() - 1);
    Value::Data trailing = kForeignCertificate;
    trailing.push_back(0);
    Value::Data flipped = kForeignCertificate;
    // Turns 0x82, which says that two length bytes follow, into 0x7d, a short length of 125 that
    // no longer fits the data.
    flipped[1] ^= 0xff;  // the outer length
    for (const Value::Data& bytes : {Value::Data{}, Value::Data{0x30, 0x00}, truncated, trailing, flipped}) {
        ErrorPtr error;
        EXPECT_FALSE(Certificate::fromDER(bytes, &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorInvalidCertificate)) << bytes.size();
    }
}

// The library under the decoder reads BER as well; every other spelling of a certificate that it
// would read is refused, so that the bytes kept and fingerprinted are always the ones given.
TEST_F(CredentialStoreTest, OtherSpellingsOfOneCertificateAreRefused)
{
    const std::string der = toHex(kForeignCertificate);
    // Hexadecimal replacements, each at the first place it matches.
    const struct {
        const char* name;
        // Applied in order, each to the text left by the one before. When a part grows, the
        // lengths around it are raised as well: padding 30820195 to 3083000195 adds one byte, so
        // the outer 01ef becomes 01f0. The lengths thus still add up, and the spelling alone is
        // left as the ground for refusal.
        std::vector<std::pair<std::string, std::string>> replacements;
    } cases[] = {
        {"outer length padded", {{"308201ef", "30830001ef"}}},
        {"outer length indefinite", {{"308201ef", "3080"}, {"f830b5e6", "f830b5e60000"}}},
        {"signed part's length padded", {{"308201ef30820195", "308201f03083000195"}}},
        {"a name's length padded",
         {{"308201ef30820195", "308201f030820196"},
          {"304c31173015060355040a0c0e", "304d31183016060355040a0c810e"}}},
        {"key bits as a constructed string",
         {{"308201ef30820195", "308201f130820197"},
          {"3059301306072a8648ce3d020106082a8648ce3d030107034200", "305b301306072a8648ce3d020106082a8648ce3d0301072344034200"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the unchanged certificate. In the name case, 0c0e becomes
        // 0c810e, one byte longer, and each enclosing length goes up by one: 15 to 16, 17 to 18,
        // 4c to 4d, 0195 to 0196 and 01ef to 01f0.
        std::string spelling = der;
        for (const auto& [from, to] : c.replacements) {
            const std::size_t at = spelling.find(from);
            // A pattern that is not found would otherwise make replace() throw, without saying
            // which pattern it was.
            ASSERT_NE(at, std::string::npos) << from;
            spelling.replace(at, from.size(), to);
        }
        ErrorPtr error;
        EXPECT_FALSE(Certificate::fromDER(fromHex(spelling), &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorInvalidCertificate)) << (error ? error->description() : "no error");
    }
}

TEST_F(CredentialStoreTest, RemovedItemIsGoneAndRemovingItAgainFails)
{
    auto identity = newIdentity();
    Value::Data removedID = addIdentity(identity);
    // A second item in the same group, to show at the end that removal touched nothing but the
    // item asked for.
    Value::Data keptID = addIdentity(newIdentity("leader: Kept"));

    ErrorPtr error;
    EXPECT_TRUE(mStore->removeItemWithPersistentID(removedID, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(fs::exists(itemFile(removedID, ".cer")));
    EXPECT_FALSE(fs::exists(itemFile(removedID, ".key")));

    auto restarted = reopened();
    EXPECT_FALSE(restarted->copyIdentityWithPersistentID(removedID, &error));
    EXPECT_TRUE(hasCode(error, kCredentialStoreErrorItemNotFound));
    EXPECT_FALSE(restarted->copyCertificateWithPersistentID(removedID, &error));
    EXPECT_TRUE(hasCode(error, kCredentialStoreErrorItemNotFound));
    // Cleared because the error still holds the same code from the call above, which would hide a
    // removal that fails without setting it.
    error = nullptr;
    EXPECT_FALSE(restarted->removeItemWithPersistentID(removedID, &error));
    EXPECT_TRUE(hasCode(error, kCredentialStoreErrorItemNotFound));

    EXPECT_TRUE(restarted->copyIdentityWithPersistentID(keptID, &error));
}

TEST_F(CredentialStoreTest, MalformedOrUnknownIdentifiersAreRefused)
{
    Value::Data realID = addIdentity(newIdentity());
    std::string realHex = toHex(realID);
    // The length decides the code. An identifier that is empty, too short or too long is an
    // invalid parameter; one of the right size that names nothing is an item not found. The path
    // text has the right size, so it gets as far as the lookup, and in a file name built with
    // toHex() its dots and slashes would be the digits 2e and 2f.
    const struct {
        Value::Data persistentID;
        std::int64_t code;
    } cases[] = {
        {{}, kCredentialStoreErrorInvalidParameter},
        {Value::Data(realID.begin(), realID.end() - 1), kCredentialStoreErrorInvalidParameter},
        {[&] { Value::Data longer = realID; longer.push_back(0); return longer; }(), kCredentialStoreErrorInvalidParameter},
        // The file name's own spelling is not an identifier, nor is a path.
        {Value::Data(realHex.begin(), realHex.end()), kCredentialStoreErrorInvalidParameter},
        {[] { std::string path = "../../../etc/pas"; return Value::Data(path.begin(), path.end()); }(), kCredentialStoreErrorItemNotFound},
        {Value::Data(FileCredentialStore::kPersistentIDSize, 0), kCredentialStoreErrorItemNotFound},
    };
    for (const auto& c : cases) {
        // One error for each call, so that none of them can pass on a code set by another.
        ErrorPtr certificateError, identityError, removeError;
        EXPECT_FALSE(mStore->copyCertificateWithPersistentID(c.persistentID, &certificateError));
        EXPECT_FALSE(mStore->copyIdentityWithPersistentID(c.persistentID, &identityError));
        EXPECT_FALSE(mStore->removeItemWithPersistentID(c.persistentID, &removeError));
        for (const ErrorPtr& error : {certificateError, identityError, removeError})
            EXPECT_TRUE(hasCode(error, c.code)) << toHex(c.persistentID) << ": " << (error ? error->description() : "no error");
    }
    // The refused calls, removals among them, have left the real item alone. A null error pointer
    // is accepted too.
    EXPECT_TRUE(mStore->copyIdentityWithPersistentID(realID, nullptr));
}

TEST_F(CredentialStoreTest, AccessGroupsThatAreNotPlainNamesAreRefused)
{
    auto identity = newIdentity();
    // The last name is one character over the limit: 256 is refused here and 255 is accepted at
    // the end of the test.
    for (const std::string& group : std::vector<std::string>{"", ".", "..", "../outside", "a/b", ".hidden", "with space", "tab\tname", std::string(256, 'g')}) {
        ErrorPtr error;
        EXPECT_FALSE(mStore->addItem(*identity, group, &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorInvalidParameter)) << group;
    }
    // Not even the root directory has been made, so the name is checked before anything is
    // written. A file put under "../outside" would show up in this listing, as the root's parent
    // is the temporary directory.
    EXPECT_EQ(mTemporary.entries(), std::vector<std::string>{});
    EXPECT_TRUE(mStore->addItem(*identity, std::string(255, 'g'), nullptr));
}

TEST_F(CredentialStoreTest, DirectoriesAndFilesArePrivateWhateverTheUmask)
{
    // A umask of 0 takes no permission away, so the modes found below are the ones the store asked
    // for. The umask belongs to the whole process and is put back before any check.
    mode_t previous = ::umask(0);
    Value::Data persistentID = addIdentity(newIdentity());
    ::umask(previous);

    EXPECT_EQ(permissions(root()), 0700U);
    EXPECT_EQ(permissions(root() / kGroup), 0700U);
    EXPECT_EQ(permissions(itemFile(persistentID, ".cer")), 0600U);
    EXPECT_EQ(permissions(itemFile(persistentID, ".key")), 0600U);
    // Nothing but the item's two files: no temporary file is left behind.
    EXPECT_EQ(mTemporary.entries(fs::path("Keychains") / kGroup),
              (std::vector<std::string>{toHex(persistentID) + ".cer", toHex(persistentID) + ".key"}));
}

TEST_F(CredentialStoreTest, DamagedItemFilesGiveAnErrorAndNoItem)
{
    auto other = newIdentity("leader: Other");
    Value::Data otherID = addIdentity(other);
    // A sound key that belongs to another certificate. It decodes without fault, so the case using
    // it fails only if the store compares the key with the certificate.
    const Value::Data otherKey = contents(itemFile(otherID, ".key"));

    const struct {
        const char* name;
        std::string_view suffix;
        // Gets the bytes the store wrote and returns those to put in their place.
        std::function<Value::Data(const Value::Data&)> damage;
    } cases[] = {
        {"empty certificate", ".cer", [](const Value::Data&) { return Value::Data{}; }},
        {"garbage certificate", ".cer", [](const Value::Data&) { return Value::Data(300, 0x5a); }},
        {"truncated certificate", ".cer", [](const Value::Data& b) { return Value::Data(b.begin(), b.begin() + b.size() / 2); }},
        {"oversized certificate", ".cer", [](const Value::Data& b) { Value::Data d = b; d.resize(70000); return d; }},
        {"empty key", ".key", [](const Value::Data&) { return Value::Data{}; }},
        {"garbage key", ".key", [](const Value::Data&) { return Value::Data(138, 0xa5); }},
        {"truncated key", ".key", [](const Value::Data& b) { return Value::Data(b.begin(), b.end() - 10); }},
        {"key with trailing bytes", ".key", [](const Value::Data& b) { Value::Data d = b; d.push_back(0); return d; }},
        {"another identity's key", ".key", [&](const Value::Data&) { return otherKey; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a new item, since the one it damages is removed at its end.
        Value::Data persistentID = addIdentity(newIdentity());
        fs::path damaged = itemFile(persistentID, c.suffix);
        overwrite(damaged, c.damage(contents(damaged)));

        auto restarted = reopened();
        ErrorPtr error;
        // An identity needs both files, so damage to either one is enough to refuse it.
        EXPECT_FALSE(restarted->copyIdentityWithPersistentID(persistentID, &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorDamagedItem)) << (error ? error->description() : "no error");
        error = nullptr;
        auto certificate = restarted->copyCertificateWithPersistentID(persistentID, &error);
        // Reading the certificate does not depend on the key file: it fails for the four .cer
        // cases and succeeds for the five .key cases.
        EXPECT_EQ(!certificate, c.suffix == ".cer");
        if (!certificate) {
            EXPECT_TRUE(hasCode(error, kCredentialStoreErrorDamagedItem));
        }
        // A damaged item can still be removed.
        EXPECT_TRUE(restarted->removeItemWithPersistentID(persistentID, nullptr));
    }
    EXPECT_TRUE(reopened()->copyIdentityWithPersistentID(otherID, nullptr));

    // A certificate damaged where reading it back does not look (its signature's bit string
    // claims 8 unused bits) is found at the first use, which then has neither certificate nor
    // key, and says so once.
    auto sink = TestLogSink::install();
    Value::Data persistentID = addIdentity(newIdentity());
    Value::Data certificate = contents(itemFile(persistentID, ".cer"));
    std::size_t signature = certificate.size() - 3;
    // Walks back from the end to a byte 0x03, the bit string tag, whose length reaches exactly to
    // the end of the file. In the foreign certificate that would be at 425: 425 + 2 + 72 = 499.
    // The search begins 3 bytes from the end so that the length byte and the one after it are
    // always inside the data.
    while (signature > 0 && !(certificate[signature] == 0x03 && signature + 2 + certificate[signature + 1] == certificate.size()))
        --signature;
    ASSERT_GT(signature, 0U);
    // This byte counts the unused bits, for which 0 to 7 are the allowed values. No length
    // changes, so the outline of the certificate stays readable.
    certificate[signature + 2] = 0x08;
    overwrite(itemFile(persistentID, ".cer"), certificate);
    auto damaged = reopened()->copyIdentityWithPersistentID(persistentID, nullptr);
    // The copy itself succeeds and the end date can be read, since neither needs the full
    // decoding. The first call that does is privateKey() below.
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->expirationDate());
    EXPECT_FALSE(damaged->privateKey());
    EXPECT_FALSE(damaged->certificate());
    EXPECT_EQ(damaged->description(), "<Identity: damaged>");
    // Three calls met the damage, but one message is logged: the failed decoding is remembered and
    // not tried again.
    ASSERT_EQ(sink->messages(LogLevel::Error).size(), 1U);
    EXPECT_NE(sink->messages(LogLevel::Error).front().find("cannot be decoded"), std::string::npos);
    ErrorPtr error;
    // An identity that turned out damaged cannot be stored again.
    EXPECT_FALSE(mStore->addItem(*damaged, kGroup, &error));
}

TEST_F(CredentialStoreTest, AStoredIdentityIsDecodedAtItsFirstUseOnly)
{
    auto identity = newIdentity(kStudentCommonName, {.keyType = KeyType::P256, .validityDays = 400});
    ASSERT_TRUE(identity);
    // One just created is decoded from the start; the delay concerns identities read from files.
    EXPECT_TRUE(identity->isDecoded());
    Value::Data persistentID = addIdentity(identity);

    ErrorPtr error;
    auto copy = reopened()->copyIdentityWithPersistentID(persistentID, &error);
    ASSERT_TRUE(copy) << error->description();
    // What is known of it without decoding.
    EXPECT_EQ(copy->expirationDate(), identity->certificate()->expirationDate());
    EXPECT_EQ(copy->certificateDER(), identity->certificate()->der());
    EXPECT_TRUE(copy->isEqual(*identity));
    EXPECT_TRUE(identity->isEqual(*copy));
    EXPECT_EQ(copy->hash(), identity->hash());
    // Has to come after the calls above, as it proves that the end date, the bytes, the comparison
    // and the hash got by without decoding. A call to certificate() or privateKey() before this
    // line would make it fail.
    EXPECT_FALSE(copy->isDecoded());

    // The first use, from several threads at once, decodes it once for all of them.
    std::vector<const void*> keys(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot of a vector that no longer changes size, so no lock is
    // needed, and the slots are read after every thread has been joined.
    for (std::size_t i = 0; i < keys.size(); ++i) threads.emplace_back([&, i] { keys[i] = copy->privateKey(); });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(copy->isDecoded());
    ASSERT_TRUE(keys.front());
    // One distinct address among the four results means that all threads were given the same
    // decoded key.
    EXPECT_EQ(std::set<const void*>(keys.begin(), keys.end()).size(), 1U);
    ASSERT_TRUE(copy->certificate());
    EXPECT_EQ(copy->certificate()->fingerprint(), identity->certificate()->fingerprint());
    EXPECT_EQ(copy->description(), identity->description());
}

TEST_F(CredentialStoreTest, TheExpiryReadWithoutTheCryptoLibraryIsTheLibrarysOrNone)
{
    // UTCTime up to 2049, GeneralizedTime after, as the library writes them.
    for (int days : {1, 730, 36500}) {
        auto identity = newIdentity(kStudentCommonName, {.keyType = KeyType::P256, .validityDays = days});
        ASSERT_TRUE(identity);
        EXPECT_EQ(Certificate::expirationDateOfDER(identity->certificate()->der()), identity->certificate()->expirationDate()) << days;
    }
    EXPECT_EQ(Certificate::expirationDateOfDER(kForeignCertificate), Value::Date{kForeignExpiration});

    // The foreign certificate with another end date in its place (same length).
    const std::string foreignEnd = "20591107034444Z";
    // Writes over the 15 characters of the date in place, so the new text must have 15 as well;
    // otherwise the lengths inside the certificate would no longer fit, or the copy could run past
    // the date.
    auto withEnd = [&](std::string_view end) {
        Value::Data der = kForeignCertificate;
        auto at = std::search(der.begin(), der.end(), foreignEnd.begin(), foreignEnd.end());
        EXPECT_NE(at, der.end());
        std::copy(end.begin(), end.end(), at);
        return Certificate::expirationDateOfDER(der);
    };
    // The leap day of 2024 is a real date. 1709208000 is its noon in Unix time, and the
    // subtraction moves it to the reference point from which Value::Date counts.
    EXPECT_EQ(withEnd("20240229120000Z"), Value::Date{1709208000.0 - Value::kReferenceDateUnixTime});
    // In turn: 29 February in a year without one, month 13, hour 24, a letter among the seconds,
    // and an end other than Z. Each gives no date rather than one rolled over to the next day or
    // month.
    for (std::string_view bad : {"20230229120000Z", "20241301000000Z", "20240101240000Z", "2024010100000aZ", "20240101000000+"})
        EXPECT_FALSE(withEnd(bad)) << bad;

    // Bytes that are not a certificate's outline.
    EXPECT_FALSE(Certificate::expirationDateOfDER({}));
    EXPECT_FALSE(Certificate::expirationDateOfDER(Value::Data(300, 0x5a)));
    // Tries the lengths 0, 7, 14 and so on up to 497 of 499. The later ones hold the whole end
    // date and are refused all the same, so the outline is checked to its end before a date is
    // given.
    for (std::size_t length = 0; length < kForeignCertificate.size(); length += 7)
        EXPECT_FALSE(Certificate::expirationDateOfDER(std::span(kForeignCertificate).first(length))) << length;
    Value::Data longer = kForeignCertificate;
    longer.push_back(0);
    EXPECT_FALSE(Certificate::expirationDateOfDER(longer));
}

TEST_F(CredentialStoreTest, LinksAndSpecialFilesInPlaceOfItemFilesAreRefused)
{
    // The links lead to the sound files of this identity, so the refusal must come from the link
    // and not from what is read through it.
    Value::Data decoyID = addIdentity(newIdentity("leader: Decoy"));
    const struct {
        const char* name;
        std::string_view suffix;
        bool fifo;
    } cases[] = {{"certificate link", ".cer", false}, {"key link", ".key", false}, {"certificate fifo", ".cer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value::Data persistentID = addIdentity(newIdentity());
        fs::path replaced = itemFile(persistentID, c.suffix);
        fs::remove(replaced);
        if (c.fifo) {
            // A plain open of a FIFO for reading waits until something opens it for writing.
            // Nothing does here, so a store that opened it that way would hang this test.
            ASSERT_EQ(::mkfifo(replaced.c_str(), 0600), 0);
        } else {
            fs::create_symlink(itemFile(decoyID, c.suffix), replaced);
        }
        ErrorPtr error;
        EXPECT_FALSE(mStore->copyIdentityWithPersistentID(persistentID, &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorUnsafeLocation)) << (error ? error->description() : "no error");
    }
}

TEST_F(CredentialStoreTest, GroupDirectoryThatIsNotOursAndPrivateIsRefused)
{
    const fs::path elsewhere = mTemporary / "elsewhere";
    fs::create_directories(elsewhere);
    // Owner-only access, as the store gives its own directories, leaves being reached through a
    // link as the one thing wrong in the first case.
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"link to a private directory", [&](const fs::path& group) { fs::create_directory_symlink(elsewhere, group); }},
        {"regular file", [](const fs::path& group) { std::ofstream(group) << "x"; }},
        {"directory others can read", [](const fs::path& group) {
             fs::create_directory(group);
             // Set after the directory is made, because the umask could have removed the very bits
             // this case needs.
             fs::permissions(group, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec, fs::perm_options::replace);
         }},
    };
    auto identity = newIdentity();
    // The planting functions create just the last part of the path, so the root has to be there
    // already.
    fs::create_directories(root());
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string group = "group" + std::to_string(index++);
        c.plant(root() / group);
        ErrorPtr error;
        EXPECT_FALSE(mStore->addItem(*identity, group, &error));
        EXPECT_TRUE(hasCode(error, kCredentialStoreErrorUnsafeLocation)) << (error ? error->description() : "no error");
    }
    // The link led here, so an empty listing shows that nothing was written through it before the
    // refusal.
    EXPECT_EQ(mTemporary.entries("elsewhere"), std::vector<std::string>{});

    // Items already stored are not found through a group directory swapped for a link.
    Value::Data persistentID = addIdentity(identity);
    // The real directory keeps its files and moves away, and a link takes its name. Every item
    // file can still be reached by its old path, so a store that followed the link would find them
    // all.
    fs::rename(root() / kGroup, elsewhere / "moved");
    fs::create_directory_symlink(elsewhere / "moved", root() / kGroup);
    ErrorPtr error;
    EXPECT_FALSE(reopened()->copyIdentityWithPersistentID(persistentID, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(reopened()->removeItemWithPersistentID(persistentID, nullptr));
    // The key file is still in place, so the refused removal deleted nothing on the far side of
    // the link.
    EXPECT_TRUE(fs::exists(elsewhere / "moved" / (toHex(persistentID) + ".key")));
}

TEST_F(CredentialStoreTest, ConcurrentAddsGetDistinctIdentifiersAndAllReadBack)
{
    constexpr int kThreads = 8;
    constexpr int kAddsPerThread = 4;
    // Both vectors get their full size before the threads start, and each thread touches only its
    // own slot, so they need no lock.
    std::vector<std::vector<Value::Data>> identifiers(kThreads);
    std::vector<std::shared_ptr<const Identity>> identities(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            identities[t] = mStore->createIdentityWithCommonName("member: thread " + std::to_string(t), {}, nullptr);
            // No check is made inside the thread. A failed creation leaves the slot without
            // identifiers, and the size check after the joins reports it.
            if (!identities[t]) return;
            for (int i = 0; i < kAddsPerThread; ++i) {
                // Odd rounds store the certificate alone and even rounds the whole identity, so
                // each thread adds two of each kind.
                std::optional<Value::Data> persistentID = i % 2 ? mStore->addItem(*identities[t]->certificate(), kGroup, nullptr)
                                                                : mStore->addItem(*identities[t], kGroup, nullptr);
                if (persistentID) identifiers[t].push_back(*persistentID);
                // The result is not used; the call mixes reading with the adds of other threads.
                if (!identifiers[t].empty()) mStore->copyCertificateWithPersistentID(identifiers[t].front(), nullptr);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<Value::Data> distinct;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(identifiers[t].size(), static_cast<std::size_t>(kAddsPerThread));
        for (const Value::Data& persistentID : identifiers[t]) {
            distinct.insert(persistentID);
            // Works for both kinds of item, since the identifier of an identity also finds its
            // certificate.
            auto certificate = mStore->copyCertificateWithPersistentID(persistentID, nullptr);
            ASSERT_TRUE(certificate);
            EXPECT_TRUE(certificate->isEqual(*identities[t]->certificate()));
        }
    }
    // 8 threads with 4 adds each must give 32 different identifiers; the set would be smaller if
    // two adds had been given the same one.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kAddsPerThread));
}

}  // namespace
