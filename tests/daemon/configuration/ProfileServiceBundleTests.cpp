/*
 * Exercises the route from a shared library to the MDM identity: load the library, look up the
 * function that names the device management file, read that file and take the persistent ID from
 * it. SetUp points LEARNERD_ROOT at a temporary directory, so the function answers a path there
 * and the tests can put their own DeviceManagement.plist in place. Results are judged by the
 * returned bytes and by the errors logged. A function once found is kept for later loads, so the
 * first half of the last test needs a process in which no load has succeeded yet.
 */
#include "daemon/configuration/LRNProfileServiceBundle.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/PWConstants.h"
#include "support/TemporaryDirectory.h"

namespace {

constexpr std::string_view kSymbolNotFound = "Failed to fetch the MDM identity PWMDMFilePath symbol not found";

// A library that is there but has no such function: the one Value lives in.
std::filesystem::path libraryWithoutTheFunction()
{
    // dladdr tells which loaded object contains an address, so the path fits the current build
    // without being spelled out.
    Dl_info info{};
    EXPECT_TRUE(::dladdr(reinterpret_cast<const void*>(&PropertyList::writeBinary), &info));
    return info.dli_fname;
}

class ProfileServiceBundleTest : public testing::Test {
protected:
    // The last argument makes setenv replace a value left by an earlier test, whose root was a
    // different one.
    void SetUp() override { ::setenv("LEARNERD_ROOT", mRoot.path().c_str(), 1); }

    std::filesystem::path library() const
    {
        std::optional<std::filesystem::path> path = LRNProfileServiceBundle::defaultLibraryPath();
        // ASSERT macros return from the function without a value and so cannot be used here; the
        // test goes on with an empty path instead.
        EXPECT_TRUE(path);
        return path.value_or("");
    }
    std::vector<std::string> errors() const { return mLog->messages(LogLevel::Error); }

    TemporaryDirectory mRoot;
    TestLogSink::Installation mLog = TestLogSink::install();
};

TEST_F(ProfileServiceBundleTest, TheFunctionNamesTheDeviceManagementFileOfAnyFormat)
{
    EXPECT_EQ(library().filename(), LRNProfileServiceBundle::kLibraryFileName);
    LRNProfileServiceBundle::MDMFilePathFunction function = LRNProfileServiceBundle::loadMDMFilePathFunction(library());
    ASSERT_TRUE(function);
    EXPECT_EQ(std::filesystem::path(function()), mRoot / "DeviceManagement.plist");

    mRoot.writeFile("DeviceManagement.plist",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>kPWMDMIdentityPersistentRefKey</key><data>AQIDBA==</data></dict></plist>\n");
    // The four bytes are the decoded form of the base64 text in the data element.
    EXPECT_EQ(LRNProfileServiceBundle::mdmIdentityPersistentID(library()), (Value::Data{1, 2, 3, 4}));

    // The second round uses the key constant and the binary format. Its different bytes also show
    // that the file is read anew on each call.
    Value::Dictionary binary{{std::string(kPWMDMIdentityPersistentRefKey), Value(Value::Data{9, 8})}};
    auto bytes = PropertyList::writeBinary(Value(binary));
    ASSERT_TRUE(bytes);
    mRoot.writeFile("DeviceManagement.plist", std::string(bytes->begin(), bytes->end()));
    EXPECT_EQ(LRNProfileServiceBundle::mdmIdentityPersistentID(library()), (Value::Data{9, 8}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(ProfileServiceBundleTest, AFileThatCannotBeUsedIsLoggedAndGivesNone)
{
    // A content of nullopt leaves the file absent. What is logged is a file that is missing,
    // cannot be parsed or holds no dictionary; a dictionary without a usable entry gives none in
    // silence.
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool logged;
    };
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"not a property list", "garbage", true},
        {"not a dictionary", "<plist version=\"1.0\"><array/></plist>", true},
        {"no identity entry", "<plist version=\"1.0\"><dict/></plist>", false},
        {"entry not data", "<plist version=\"1.0\"><dict><key>kPWMDMIdentityPersistentRefKey</key><string>x</string></dict></plist>",
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Takes away the file of the case before, so that a case without content really finds
        // none.
        std::filesystem::remove(mRoot / "DeviceManagement.plist");
        if (test.content) mRoot.writeFile("DeviceManagement.plist", *test.content);
        std::size_t before = errors().size();
        EXPECT_FALSE(LRNProfileServiceBundle::mdmIdentityPersistentID(library()));
        // Asserted, because back() needs at least one error when the case expects a log line.
        ASSERT_EQ(errors().size(), before + (test.logged ? 1 : 0));
        if (test.logged) {
            EXPECT_EQ(errors().back().rfind("Failed to fetch the MDM identity ", 0), 0U) << errors().back();
        }
    }
}

TEST_F(ProfileServiceBundleTest, WithoutTheFunctionNothingIsFetchedUntilALoadFindsIt)
{
    for (const std::filesystem::path& path : {mRoot / "no-such-library.so", libraryWithoutTheFunction()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(LRNProfileServiceBundle::loadMDMFilePathFunction(path));
        // Counted after the direct load above, so the two errors below belong to this one fetch:
        // first the failed library or lookup with its path, then the missing symbol.
        std::size_t before = errors().size();
        EXPECT_FALSE(LRNProfileServiceBundle::mdmIdentityPersistentID(path));
        ASSERT_EQ(errors().size(), before + 2);
        EXPECT_NE(errors()[before].find(path.string()), std::string::npos);
        EXPECT_EQ(errors().back(), kSymbolNotFound);
    }

    // Once found, the function is kept: a later open that fails still has it.
    LRNProfileServiceBundle::MDMFilePathFunction found = LRNProfileServiceBundle::loadMDMFilePathFunction(library());
    ASSERT_TRUE(found);
    EXPECT_EQ(LRNProfileServiceBundle::loadMDMFilePathFunction(mRoot / "no-such-library.so"), found);
    mRoot.writeFile("DeviceManagement.plist",
                    "<plist version=\"1.0\"><dict><key>kPWMDMIdentityPersistentRefKey</key><data>Bw==</data></dict></plist>");
    // This library lacks the function, so the byte can be reached only through the pointer kept
    // from the earlier load.
    EXPECT_EQ(LRNProfileServiceBundle::mdmIdentityPersistentID(libraryWithoutTheFunction()), (Value::Data{7}));
}

}  // namespace
