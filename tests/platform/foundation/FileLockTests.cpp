/*
 * Checks that a lock file admits one holder at a time, that the lock ends with the object holding
 * it and not with the file, and that paths other than plain files are refused. The error tells a
 * lock held by someone else apart from a path that cannot be used.
 */
#include "platform/foundation/FileLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryDirectory.h"

namespace {

TEST(FileLockTests, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    TemporaryDirectory directory;
    const std::filesystem::path path = directory / "daemon.lock";
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(directory.modeOf("daemon.lock"), 0600u);

    ErrorPtr error;
    // The lock belongs to the holder object, not to the process. POSIX record locks, which a
    // process owns as a whole, would let this second attempt succeed.
    EXPECT_FALSE(FileLock::acquire(path, &error)) << "a second holder, even in the same process";
    EXPECT_TRUE(FileLock::isHeldElsewhere(error)) << error->description();
    EXPECT_NE(error->localizedDescription().find(path.string()), std::string::npos);

    first.reset();
    EXPECT_TRUE(FileLock::acquire(path)) << "a lock file left behind is free once its holder has gone";
}

TEST(FileLockTests, WhatIsNoPlainFileIsRefused)
{
    TemporaryDirectory directory;
    directory.writeFile("target", "");
    // The target exists and is a plain file, so the refusal is due to the link itself.
    std::filesystem::create_symlink(directory / "target", directory / "link");
    std::filesystem::create_directory(directory / "folder");
    const struct {
        const char* name;
        std::filesystem::path path;
    } cases[] = {{"a symbolic link", directory / "link"}, {"a directory", directory / "folder"}, {"in a missing directory", directory / "none" / "x.lock"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        EXPECT_FALSE(FileLock::acquire(c.path, &error));
        ASSERT_TRUE(error);
        EXPECT_FALSE(FileLock::isHeldElsewhere(error));
        EXPECT_EQ(error->domain(), AtomicFile::kErrorDomain);
    }
}

}  // namespace
