/*
 * Checks a cache kept in a directory, bounded both by total bytes and by file count, which drops
 * the least recently used files first. The tests store and read through the cache, then compare
 * its own counts with the entries that are really on disk. Reads matter as much as writes, since a
 * read makes a file the most recently used. A reopened cache has only the disk to learn that order
 * from, so one test sets the files' modification times by hand.
 */
#include "platform/foundation/FileCache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TemporaryDirectory.h"

namespace {

std::vector<std::uint8_t> bytes(std::size_t size, std::uint8_t fill = 'x')
{
    return std::vector<std::uint8_t>(size, fill);
}

class FileCacheTest : public testing::Test {
protected:
    // Limits are written as {total bytes, file count} throughout. A failed open is reported with
    // its error but does not stop the test here, and the caller receives a null pointer.
    std::unique_ptr<FileCache> open(FileCache::Limits limits)
    {
        ErrorPtr error;
        auto cache = FileCache::open(mDirectory.path(), limits, &error);
        EXPECT_TRUE(cache) << (error ? error->description() : "");
        return cache;
    }

    TemporaryDirectory mDirectory;
};

}  // namespace

TEST_F(FileCacheTest, StoresReadsAndRemovesEveryFile)
{
    auto cache = open({1000, 10});
    ASSERT_TRUE(cache->storeFile("a", bytes(3, 'a')));
    ASSERT_TRUE(cache->storeFile("b", bytes(4, 'b')));
    EXPECT_EQ(cache->fileWithName("a"), Value::Data(3, 'a'));
    EXPECT_FALSE(cache->fileWithName("missing"));
    // A cached file can be read and written by its owner alone.
    EXPECT_EQ(mDirectory.modeOf("a") & 0777, 0600u);
    // Replacing a file counts it once.
    ASSERT_TRUE(cache->storeFile("a", bytes(5, 'A')));
    EXPECT_EQ(cache->fileCount(), 2u);
    // The new "a" of 5 bytes plus "b" of 4 makes 9; counting the replaced 3 bytes as well would
    // give 12.
    EXPECT_EQ(cache->totalFileSize(), 9u);

    // A name with a leading dot is not a valid key, so removing all files must pass over it.
    mDirectory.writeFile(".not-a-key", "left alone");
    cache->removeAllFiles();
    EXPECT_EQ(cache->fileCount(), 0u);
    EXPECT_EQ(cache->totalFileSize(), 0u);
    EXPECT_EQ(mDirectory.entries(), std::vector<std::string>{".not-a-key"});
}

TEST_F(FileCacheTest, EachLimitDropsTheLeastRecentlyUsedUntilBothHold)
{
    struct Case {
        const char* name;
        FileCache::Limits limits;
        std::size_t incomingSize;
        std::vector<std::string> left;
    };
    // "a", "b", "c" of 10 bytes each are stored in that order, then "a" is read: "b" is the least
    // recently used.
    const Case cases[] = {
        {"a fourth file past the count", {1000, 3}, 10, {"a", "c", "d"}},
        {"a file past the total size", {40, 10}, 11, {"a", "c", "d"}},
        {"a file that fits both", {1000, 10}, 10, {"a", "b", "c", "d"}},
        {"one file that takes every other's place", {30, 3}, 21, {"d"}},
    };
    // In the size case 30 + 11 = 41 bytes exceeds 40, and dropping "b" leaves 31. In the last case
    // 30 + 21 = 51 must come down to 30: dropping "b" gives 41, "c" 31 and "a" 21, so only "d"
    // stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        auto cache = FileCache::open(directory.path(), c.limits);
        ASSERT_TRUE(cache);
        for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(cache->storeFile(key, bytes(10)));
        ASSERT_TRUE(cache->fileWithName("a"));
        ASSERT_TRUE(cache->storeFile("d", bytes(c.incomingSize)));
        EXPECT_EQ(directory.entries(), c.left);
        EXPECT_LE(cache->fileCount(), c.limits.maximumFileCount);
        EXPECT_LE(cache->totalFileSize(), c.limits.maximumTotalFileSize);
    }
}

TEST_F(FileCacheTest, AFileLargerThanTheWholeCacheIsRefusedAndDropsNothing)
{
    auto cache = open({10, 5});
    ASSERT_TRUE(cache->storeFile("kept", bytes(10)));
    ErrorPtr error;
    // 11 bytes could not fit into 10 even with the cache emptied, so the refusal has to come
    // before anything is dropped.
    EXPECT_FALSE(cache->storeFile("huge", bytes(11), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EFBIG);
    EXPECT_EQ(mDirectory.entries(), std::vector<std::string>{"kept"});
    using namespace std::string_view_literals;
    // The sv suffix keeps the embedded null, giving "a\0b" its full length of 3. As a C string it
    // would end after "a", which is a valid key.
    for (std::string_view key : {""sv, ".hidden"sv, "a/b"sv, ".."sv, "a\0b"sv}) EXPECT_FALSE(FileCache::isValidKey(key)) << key;
    EXPECT_FALSE(cache->storeFile("../outside", bytes(1)));
    EXPECT_FALSE(std::filesystem::exists(mDirectory.path().parent_path() / "outside"));
}

TEST_F(FileCacheTest, ReopeningKeepsTheUseOrderAndAppliesLowerLimits)
{
    {
        auto cache = open({1000, 10});
        for (const char* key : {"old", "middle", "new"}) ASSERT_TRUE(cache->storeFile(key, bytes(10)));
        // Times on disk may tie within a test's few microseconds: set them apart.
        struct timespec times[2] = {{0, UTIME_OMIT}, {100, 0}};
        // The first entry, the access time, is left unchanged by UTIME_OMIT. The second sets the
        // modification time, so 100, 200 and 300 seconds rank "old", "middle" and "new".
        ASSERT_EQ(::utimensat(AT_FDCWD, (mDirectory / "old").c_str(), times, 0), 0);
        times[1] = {200, 0};
        ASSERT_EQ(::utimensat(AT_FDCWD, (mDirectory / "middle").c_str(), times, 0), 0);
        times[1] = {300, 0};
        ASSERT_EQ(::utimensat(AT_FDCWD, (mDirectory / "new").c_str(), times, 0), 0);
    }
    mDirectory.writeFile("unrelated.tmp/inner", "a directory is not a file of the cache");
    // The count limit falls from 10 to 2, so opening alone already has to drop "old", the file
    // with the earliest time.
    auto cache = open({1000, 2});
    EXPECT_EQ(cache->fileCount(), 2u);
    EXPECT_FALSE(cache->fileWithName("old"));
    EXPECT_TRUE(cache->fileWithName("middle"));
    // "middle" was just used, so "new" goes first now.
    ASSERT_TRUE(cache->storeFile("newest", bytes(1)));
    EXPECT_TRUE(cache->fileWithName("middle"));
    EXPECT_FALSE(cache->fileWithName("new"));
}

TEST_F(FileCacheTest, AFileRemovedBehindTheCacheIsAMissAndLeavesTheCount)
{
    auto cache = open({1000, 10});
    ASSERT_TRUE(cache->storeFile("gone", bytes(7)));
    // Bypasses the cache, which still counts one file of 7 bytes until the failed read corrects
    // both totals to 0.
    std::filesystem::remove(mDirectory / "gone");
    ErrorPtr error;
    EXPECT_FALSE(cache->fileWithName("gone", &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(cache->fileCount(), 0u);
    EXPECT_EQ(cache->totalFileSize(), 0u);
}

TEST_F(FileCacheTest, ADirectoryThatCannotBeListedIsAnError)
{
    ErrorPtr error;
    // Opening does not create a missing directory; it fails with the system's error code.
    EXPECT_FALSE(FileCache::open(mDirectory / "missing", {1, 1}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
}
