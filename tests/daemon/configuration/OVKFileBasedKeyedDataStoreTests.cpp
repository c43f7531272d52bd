/*
 * Exercises a store that keeps raw bytes in one file per key, with the key itself as the file
 * name. The tests follow three paths: setting, reading, replacing and removing under a good key,
 * refusing keys that are not a plain file name, and a store that was given no directory. Where an
 * error pointer is passed, the failure is judged by the domain and code of the error it receives.
 */
#include "platform/orvellakit/product/OVKFileBasedKeyedDataStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/orvellakit/product/OVKError.h"
#include "support/TemporaryDirectory.h"

namespace {

class OVKFileBasedKeyedDataStoreTests : public testing::Test {
protected:
    TemporaryDirectory mRoot;
    OVKFileBasedKeyedDataStore mStore{mRoot / "learnerd" / "UserImages"};
};

TEST_F(OVKFileBasedKeyedDataStoreTests, DataReadsBackUntilRemoved)
{
    // The zero in the middle would cut the data short if it were handled as a C string anywhere on
    // the way.
    const Value::Data picture{0x89, 'P', 'N', 'G', 0, 1, 2};
    const std::string key = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    ErrorPtr error;
    ASSERT_TRUE(mStore.setData(picture, key, &error)) << error->description();
    EXPECT_EQ(mRoot.modeOf("learnerd/UserImages"), 0700u);
    EXPECT_EQ(mRoot.modeOf("learnerd/UserImages/" + key), 0600u);
    EXPECT_EQ(mStore.dataForKey(key, &error), picture);

    // One byte replaces seven, so leftovers of the longer content would show in the next read.
    ASSERT_TRUE(mStore.setData({1}, key, &error));
    EXPECT_EQ(mStore.dataForKey(key, &error), Value::Data{1});

    ASSERT_TRUE(mStore.removeDataForKey(key, &error));
    EXPECT_FALSE(mStore.dataForKey(key, &error));
    ASSERT_TRUE(error);
    // A missing file comes back as the errno value ENOENT, from the read here and from the
    // repeated removal below.
    EXPECT_TRUE(error->is(AtomicFile::kErrorDomain, ENOENT));
    EXPECT_FALSE(mStore.removeDataForKey(key, &error));
    EXPECT_TRUE(error->is(AtomicFile::kErrorDomain, ENOENT));
    EXPECT_TRUE(mRoot.entries("learnerd/UserImages").empty());
}

TEST_F(OVKFileBasedKeyedDataStoreTests, KeysThatAreNotOneFileNameAreRefusedWithoutTouchingFiles)
{
    // These files lie where some of the refused keys would lead, so a key that was followed would
    // make a read succeed or change a file checked at the end.
    mRoot.writeFile("learnerd/AdHocEnrollmentRecords.plist", "records");
    mRoot.writeFile("learnerd/UserImages/.hidden", "hidden");
    mRoot.writeFile("learnerd/UserImages/inner/picture", "inner");
    // The explicit length of 3 keeps the embedded NUL in the last key; without it the string would
    // end after "a".
    const std::string keys[] = {"", ".", "..", "../AdHocEnrollmentRecords.plist", "inner/picture", "/etc/passwd",
                                ".hidden", std::string("a\0b", 3)};
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(OVKFileBasedKeyedDataStore::isValidKey(key));
        for (int call = 0; call < 3; ++call) {
            // A fresh error for each of the three calls, so that one left by the call before
            // cannot satisfy the checks.
            ErrorPtr error;
            bool succeeded = call == 0   ? mStore.setData({1}, key, &error)
                             : call == 1 ? mStore.dataForKey(key, &error).has_value()
                                         : mStore.removeDataForKey(key, &error);
            EXPECT_FALSE(succeeded);
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(OVKErrorDomain, 2));
            // The user info names the parameter at fault, not the value that was passed.
            EXPECT_EQ(*error->userInfoValue(kOVKInvalidParameterErrorKey), Value("key"));
        }
    }
    EXPECT_EQ(mRoot.readFile("learnerd/AdHocEnrollmentRecords.plist"), "records");
    EXPECT_EQ(mRoot.readFile("learnerd/UserImages/.hidden"), "hidden");
    EXPECT_EQ(mRoot.readFile("learnerd/UserImages/inner/picture"), "inner");
    EXPECT_TRUE(OVKFileBasedKeyedDataStore::isValidKey("6F9619FF-8B86-4011-B42D-00C04FC964FF"));
}

TEST_F(OVKFileBasedKeyedDataStoreTests, StoreWithoutDirectoryFailsEveryCall)
{
    OVKFileBasedKeyedDataStore none(std::nullopt);
    ErrorPtr error;
    EXPECT_FALSE(none.setData({1}, "key", &error));
    EXPECT_TRUE(error && error->is(AtomicFile::kErrorDomain, ENOENT));
    // Callers may pass no error pointer, so the failing path must not write through it.
    EXPECT_FALSE(none.dataForKey("key", nullptr));
    EXPECT_FALSE(none.removeDataForKey("key", nullptr));
}

}  // namespace
