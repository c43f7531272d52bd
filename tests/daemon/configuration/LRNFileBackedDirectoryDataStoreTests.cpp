/*
 * Exercises a store that keeps property lists as files under a base directory, one file per key.
 * Each test writes, reads or removes through the fixture's store, then checks the result against
 * the files on disk and the captured log. The base lies two levels below a temporary root and is
 * not made by the fixture, so creating it is part of what the first write has to do. The log sink
 * lasts for the whole test and its messages add up across steps, so later checks look for a text
 * or count from a noted size. One test also builds a second store that has no base directory.
 */
#include "daemon/configuration/LRNFileBackedDirectoryDataStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/LogSink.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/TestLogSink.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

namespace {

class LRNFileBackedDirectoryDataStoreTests : public testing::Test {
protected:
    std::filesystem::path base() const { return mRoot / "deep" / "base"; }

    // Members are initialised in this order. base() reads mRoot, so mRoot has to stand above
    // mStore.
    TemporaryDirectory mRoot;
    TestLogSink::Installation mLog = TestLogSink::install();
    LRNFileBackedDirectoryDataStore mStore{base()};
};

TEST_F(LRNFileBackedDirectoryDataStoreTests, WritesBinaryPropertyListsThatReadBack)
{
    // A boolean, a string, an integer and raw bytes, partly nested, so that the equality check
    // after reading back covers the value types and not just the outer dictionary.
    const Value object(Value::Dictionary{{"Enabled", true}, {"Users", Value::Array{"a", 2, Value::Data{7}}}});
    // The base directory and its parents are made on the first write.
    ASSERT_TRUE(mStore.lrn_setPlistObject(object, "AdHocConfiguration.plist"));
    // Owner-only modes, 0700 for the directory and 0600 for the file, must hold from the first
    // write on.
    EXPECT_EQ(mRoot.modeOf("deep/base"), 0700u);
    EXPECT_EQ(mRoot.modeOf("deep/base/AdHocConfiguration.plist"), 0600u);
    // The first eight bytes of a binary property list are its signature and version.
    EXPECT_EQ(mRoot.readFile("deep/base/AdHocConfiguration.plist").substr(0, 8), "bplist00");
    EXPECT_EQ(mStore.lrn_plistObjectForKey("AdHocConfiguration.plist"), object);
    // The listing is compared exactly, so a temporary file left beside the target would fail here.
    EXPECT_EQ(mRoot.entries("deep/base"), std::vector<std::string>{"AdHocConfiguration.plist"});

    // Other formats are read as well.
    mRoot.writeFile("deep/base/Other.plist",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>x</string></array></plist>");
    EXPECT_EQ(mStore.lrn_plistObjectForKey("Other.plist"), Value(Value::Array{"x"}));

    // No object removes the file; removing a missing one fails, quietly.
    EXPECT_TRUE(mStore.lrn_setPlistObject(std::nullopt, "AdHocConfiguration.plist"));
    EXPECT_FALSE(mStore.lrn_plistObjectForKey("AdHocConfiguration.plist"));
    EXPECT_FALSE(mStore.lrn_setPlistObject(std::nullopt, "AdHocConfiguration.plist"));
    // Covers the whole test: neither the read of the removed file nor the second removal may log.
    EXPECT_TRUE(mLog->records().empty());
}

TEST_F(LRNFileBackedDirectoryDataStoreTests, KeysWithSlashesNameFilesInExistingSubdirectories)
{
    // A missing subdirectory is not made.
    EXPECT_FALSE(mStore.lrn_setPlistObject(Value(1), "/Library/StudentConfiguration.plist"));
    // The key stands in the message as the caller gave it, with its leading slash.
    EXPECT_TRUE(mLog->contains("Failed to write data for key /Library/StudentConfiguration.plist: "));
    EXPECT_FALSE(std::filesystem::exists(base() / "Library"));

    std::filesystem::create_directories(base() / "Library");
    ASSERT_TRUE(mStore.lrn_setPlistObject(Value(1), "/Library/StudentConfiguration.plist"));
    // Read past the store, so the place on disk is proven without relying on the store's own
    // mapping from key to path.
    EXPECT_EQ(PropertyListFile::read(base() / "Library" / "StudentConfiguration.plist"), Value(1));
    EXPECT_EQ(mStore.lrn_plistObjectForKey("/Library/StudentConfiguration.plist"), Value(1));
    // The leading slash makes no difference: both spellings lead to the same file under the base.
    EXPECT_EQ(mStore.lrn_plistObjectForKey("Library/StudentConfiguration.plist"), Value(1));

    // Nothing outside the base directory is reached.
    mRoot.writeFile("deep/outside.plist", "untouched");
    // The second key passes through the existing Library directory: its first ".." leads back to
    // base, its second to deep, and so to outside.plist. "./x.plist" would stay inside but is
    // refused too, and the last two keys name no file.
    for (const char* key : {"../outside.plist", "/Library/../../outside.plist", "./x.plist", "", "/"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(mStore.lrn_setPlistObject(Value(2), key));
        EXPECT_FALSE(mStore.lrn_setPlistObject(std::nullopt, key));
        EXPECT_FALSE(mStore.lrn_plistObjectForKey(key));
    }
    // Checked once after the loop, since a write or a removal through one of the keys would still
    // show here.
    EXPECT_EQ(mRoot.readFile("deep/outside.plist"), "untouched");
}

TEST_F(LRNFileBackedDirectoryDataStoreTests, UnreadableContentReadsAsNoneAndIsLoggedWithItsFile)
{
    const std::vector<std::uint8_t> bytes = *PropertyList::writeBinary(Value(Value::Dictionary{{"key", "a long enough value to cut"}}));
    const std::string valid(bytes.begin(), bytes.end());
    struct Case {
        const char* name;
        std::string content;
    };
    // The truncated case keeps the signature at the front but loses 10 bytes of the 32-byte
    // trailer that a binary property list ends with.
    const Case cases[] = {
        {"garbage", "not a property list at all"},
        {"truncated", valid.substr(0, valid.size() - 10)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mRoot.writeFile("deep/base/Broken.plist", c.content);
        EXPECT_FALSE(mStore.lrn_plistObjectForKey("Broken.plist"));
        EXPECT_TRUE(mLog->contains("Failed to deserialize data in " + (base() / "Broken.plist").string() + ": "));
        // Reading must leave the damaged file as it was, neither repaired nor removed.
        EXPECT_EQ(mRoot.readFile("deep/base/Broken.plist"), c.content);
    }
    // A missing file is no failure.
    const std::size_t logged = mLog->records().size();
    // The cases above have already logged, so what counts is that the number of records does not
    // grow.
    EXPECT_FALSE(mStore.lrn_plistObjectForKey("Missing.plist"));
    EXPECT_EQ(mLog->records().size(), logged);
}

TEST_F(LRNFileBackedDirectoryDataStoreTests, FailedWritesLeaveTheOldFileWhole)
{
    ASSERT_TRUE(mStore.lrn_setPlistObject(Value("old"), "Records.plist"));
    // The raw bytes are kept rather than the value, so a rewrite with different bytes would be
    // noticed too.
    const std::string old = mRoot.readFile("deep/base/Records.plist");

    // A value that no property list can hold.
    EXPECT_FALSE(mStore.lrn_setPlistObject(Value(Value::Dictionary{{"nothing", Value::null()}}), "Records.plist"));
    // Asserted, because the next lines index element 0. rfind with position 0 can match at the
    // start alone, so a result of 0 means "begins with". The object's description stands between
    // the two texts, hence two searches.
    ASSERT_EQ(mLog->messages(LogLevel::Error).size(), 1u);
    EXPECT_EQ(mLog->messages(LogLevel::Error)[0].rfind("Failed to serialize object ", 0), 0u);
    EXPECT_NE(mLog->messages(LogLevel::Error)[0].find(" for key Records.plist: "), std::string::npos);
    EXPECT_EQ(mRoot.readFile("deep/base/Records.plist"), old);

    // A disk that fills up halfway.
    bool written;
    {
        // The payload is 65536 bytes against a limit of 4096, so the write breaks off partway. The
        // block ends the limit before the checks run.
        FileSizeLimit limit(4096);
        written = mStore.lrn_setPlistObject(Value(Value::Data(64 * 1024, 1)), "Records.plist");
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(mLog->contains("Failed to write data for key Records.plist: "));
    EXPECT_EQ(mRoot.readFile("deep/base/Records.plist"), old);
    // The half-written data must not stay behind under another name either.
    EXPECT_EQ(mRoot.entries("deep/base"), std::vector<std::string>{"Records.plist"});
}

TEST_F(LRNFileBackedDirectoryDataStoreTests, BaseThatCannotBeMadeOrIsMissingFailsEveryWrite)
{
    // A regular file takes the place of the parent directory, so neither deep nor base below it
    // can be created.
    mRoot.writeFile("deep", "a file where the directory should be");
    EXPECT_FALSE(mStore.lrn_setPlistObject(Value(1), "Records.plist"));
    EXPECT_TRUE(mLog->contains("Failed to create directory " + base().string()));

    // Without a base no key has a path, so writing, removing, reading and asking for the path all
    // have to fail.
    LRNFileBackedDirectoryDataStore none(std::nullopt);
    EXPECT_FALSE(none.lrn_setPlistObject(Value(1), "Records.plist"));
    EXPECT_FALSE(none.lrn_setPlistObject(std::nullopt, "Records.plist"));
    EXPECT_FALSE(none.lrn_plistObjectForKey("Records.plist"));
    EXPECT_FALSE(none.fileURLForKey("Records.plist"));
}

}  // namespace
