#include "daemon/configuration/FileManagerAdditions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DaemonSettings.h"
#include "support/TemporaryDirectory.h"

namespace {

// Each test case runs in a process of its own, so the settings are read from this root.
class FileManagerAdditionsTests : public testing::Test {
protected:
    void SetUp() override { ::setenv("LEARNERD_ROOT", mRoot.path().c_str(), 1); }

    TemporaryDirectory mRoot;
};

TEST_F(FileManagerAdditionsTests, LocationsAreUnderTheDaemonsRoot)
{
    EXPECT_EQ(FileManagerAdditions::userLibraryURL(), mRoot / "Library");
    EXPECT_EQ(FileManagerAdditions::learnerdLibraryURL(), mRoot / "Library" / "learnerd");
    EXPECT_EQ(FileManagerAdditions::studentIsConnectedKeepAliveFileURL(), mRoot / "Library" / "learnerd" / "isConnected");

    // The system container comes with its Library directory, which holds the managed files.
    EXPECT_EQ(FileManagerAdditions::systemContainerURL(), mRoot / "SystemContainer");
    EXPECT_TRUE(std::filesystem::is_directory(mRoot / "SystemContainer" / "Library"));
    EXPECT_EQ(mRoot.modeOf("SystemContainer/Library"), 0700u);

    // Decided once per process.
    std::filesystem::remove_all(mRoot / "SystemContainer");
    EXPECT_EQ(FileManagerAdditions::systemContainerURL(), mRoot / "SystemContainer");
    EXPECT_FALSE(std::filesystem::exists(mRoot / "SystemContainer"));
}

TEST_F(FileManagerAdditionsTests, KeepAliveFileIsWrittenOnceAndRemoved)
{
    ErrorPtr error;
    ASSERT_TRUE(FileManagerAdditions::createLearnerdIsConnectedKeepAliveFile(&error)) << error->description();
    EXPECT_EQ(mRoot.readFile("Library/learnerd/isConnected"), "Connected");

    // An existing file is left as it is.
    mRoot.writeFile("Library/learnerd/isConnected", "left alone");
    EXPECT_TRUE(FileManagerAdditions::createLearnerdIsConnectedKeepAliveFile(&error));
    EXPECT_EQ(mRoot.readFile("Library/learnerd/isConnected"), "left alone");

    EXPECT_TRUE(FileManagerAdditions::removeLearnerdIsConnectedKeepAliveFile(&error));
    EXPECT_FALSE(std::filesystem::exists(mRoot / "Library" / "learnerd" / "isConnected"));
    EXPECT_FALSE(FileManagerAdditions::removeLearnerdIsConnectedKeepAliveFile(&error));
    EXPECT_TRUE(error && error->is(AtomicFile::kErrorDomain, ENOENT));

    // A library that cannot be made is reported.
    std::filesystem::remove_all(mRoot / "Library");
    mRoot.writeFile("Library", "a file where the directory should be");
    EXPECT_FALSE(FileManagerAdditions::createLearnerdIsConnectedKeepAliveFile(&error));
    EXPECT_TRUE(error && error->is(AtomicFile::kErrorDomain, ENOTDIR));
}

TEST(FileManagerAdditionsWithoutRootTests, EveryLocationIsNoneAndTheKeepAliveCallsFail)
{
    ::setenv("LEARNERD_ROOT", "relative/root", 1);
    EXPECT_FALSE(FileManagerAdditions::systemContainerURL());
    EXPECT_FALSE(FileManagerAdditions::userLibraryURL());
    EXPECT_FALSE(FileManagerAdditions::learnerdLibraryURL());
    EXPECT_FALSE(FileManagerAdditions::studentIsConnectedKeepAliveFileURL());
    ErrorPtr error;
    EXPECT_FALSE(FileManagerAdditions::createLearnerdIsConnectedKeepAliveFile(&error));
    EXPECT_TRUE(error && error->is(DaemonSettings::kErrorDomain, DaemonSettings::kErrorRelativePath));
    EXPECT_FALSE(FileManagerAdditions::removeLearnerdIsConnectedKeepAliveFile(nullptr));
}

}  // namespace
