/*
 * Tests writing files atomically, reading them under a size cap, creating directories and removing
 * files, all on a real temporary directory. Failures are provoked by real conditions, such as a
 * directory in the way, a missing parent or a file size limit, and not by stubs. After a write the
 * tests look at the content and also at the directory's entries, since a leftover temporary file
 * or a damaged old one would show there. Errors go through one helper that checks domain, code and
 * wording.
 */
#include "platform/foundation/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

namespace {

// The span points into the caller's text without copying it, so the text must outlive the call.
// The tests pass string literals, which do.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

void expectPosixError(const ErrorPtr& error, int code, const std::filesystem::path& path)
{
    // Guards the dereferences below; it leaves only this helper, and the calling test goes on.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "POSIX");
    EXPECT_EQ(error->code(), code) << error->localizedDescription();
    // The message must name the path the caller gave, so one that speaks of the temporary file
    // instead would fail here.
    EXPECT_NE(error->localizedDescription().find(path.string()), std::string::npos) << error->localizedDescription();
    EXPECT_NE(error->localizedDescription().find(std::strerror(code)), std::string::npos) << error->localizedDescription();
}

// Makes mkdir and file creation give away nothing by default, so that a mode that comes out as
// asked was set on purpose.
class RestrictiveUmask {
public:
    // umask() sets the new mask and returns the old one, which the destructor puts back because
    // the mask belongs to the whole process. Under 077 a file created with 0644 comes out as 0600,
    // and a directory made with 0755 as 0700.
    RestrictiveUmask() : mPrevious(::umask(077)) {}
    ~RestrictiveUmask() { ::umask(mPrevious); }

private:
    mode_t mPrevious;
};

TEST(AtomicFileTests, WriteCreatesOrReplacesWithExactPermissionsAndLeavesNothingElse)
{
    RestrictiveUmask umask;
    struct Case {
        bool existing;
        mode_t permissions;
    };
    // 0644 and 0640 would both shrink to 0600 under this mask if the mode were only passed at
    // creation. 0444 shows that a file that ends up read-only can still be filled.
    for (Case c : {Case{false, 0644}, Case{true, 0600}, Case{true, 0640}, Case{false, 0444}}) {
        SCOPED_TRACE(testing::Message() << "existing " << c.existing << " mode " << std::oct << c.permissions);
        TemporaryDirectory directory;
        // With longer old content, a write in place that forgot to truncate would leave a tail
        // behind "new".
        if (c.existing) directory.writeFile("target.plist", "the old content, longer than the new");

        ErrorPtr error;
        ASSERT_TRUE(AtomicFile::write(directory / "target.plist", bytesOf("new"), c.permissions, &error))
            << error->localizedDescription();
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(directory.readFile("target.plist"), "new");
        EXPECT_EQ(directory.modeOf("target.plist"), c.permissions);
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"target.plist"});
    }
}

TEST(AtomicFileTests, WriteTakesNamesUpToTheSystemsLimit)
{
    TemporaryDirectory directory;
    // The name already has the greatest length allowed, so a temporary name made by adding a
    // suffix to it would be refused by the system.
    const std::string name(NAME_MAX, 'n');
    ErrorPtr error;
    ASSERT_TRUE(AtomicFile::write(directory / name, bytesOf("new"), 0644, &error)) << error->localizedDescription();
    EXPECT_EQ(directory.entries(), std::vector<std::string>{name});
}

TEST(AtomicFileTests, WriteReplacesALinkRatherThanWritingThroughIt)
{
    TemporaryDirectory directory;
    directory.writeFile("elsewhere", "not to be touched");
    std::filesystem::create_symlink(directory / "elsewhere", directory / "link");

    ASSERT_TRUE(AtomicFile::write(directory / "link", bytesOf("new")));
    // is_symlink looks at the entry itself and does not follow it, so this shows that the link was
    // replaced by a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(directory / "link"));
    EXPECT_EQ(directory.readFile("link"), "new");
    EXPECT_EQ(directory.readFile("elsewhere"), "not to be touched");
}

// Each failure is one that holds for root too, so the test does not depend on who runs it.
TEST(AtomicFileTests, FailedWriteKeepsTheOldFileAndRemovesTheTemporary)
{
    struct Case {
        const char* name;
        std::filesystem::path target;
        int code;
    };
    // The last two targets have no directory in which a temporary could be made. The first has
    // one, so that is where a leftover would appear among the entries.
    const Case cases[] = {
        {"target is a directory", "directory", EISDIR},
        {"a path component is a regular file", "old.plist/inner.plist", ENOTDIR},
        {"the directory is missing", "missing/inner.plist", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        directory.writeFile("old.plist", "old content");
        directory.writeFile("directory/kept", "kept");
        // Taken before the write, so that the comparison afterwards catches both a file too many
        // and one that went missing.
        const std::vector<std::string> before = directory.entries();

        ErrorPtr error;
        EXPECT_FALSE(AtomicFile::write(directory / c.target, bytesOf("new content"), 0600, &error));
        expectPosixError(error, c.code, directory / c.target);
        EXPECT_EQ(directory.entries(), before);
        // A temporary could also have landed inside the directory that was named as the target.
        EXPECT_EQ(directory.entries("directory"), std::vector<std::string>{"kept"});
        EXPECT_EQ(directory.readFile("old.plist"), "old content");
        EXPECT_EQ(directory.readFile("directory/kept"), "kept");
    }
}

TEST(AtomicFileTests, WriteThatRunsOutOfSpaceHalfwayKeepsTheOldFile)
{
    TemporaryDirectory directory;
    directory.writeFile("old.plist", "old content");

    ErrorPtr error;
    // Declared outside the block so that the limit is lifted before the checks run; it would
    // otherwise also apply to files the test program itself writes.
    bool written;
    {
        // 64 KiB is sixteen times the limit, so the first 4096 bytes fit and the write fails
        // partway with EFBIG, after data has already gone out.
        FileSizeLimit limit(4096);
        written = AtomicFile::write(directory / "old.plist", std::vector<std::uint8_t>(64 * 1024, 'x'), 0644, &error);
    }

    EXPECT_FALSE(written);
    expectPosixError(error, EFBIG, directory / "old.plist");
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"old.plist"});
    EXPECT_EQ(directory.readFile("old.plist"), "old content");
}

TEST(AtomicFileTests, ReadGivesTheWholeFileWithinTheCap)
{
    TemporaryDirectory directory;
    const std::string content(100 * 1024, 'q');  // more than one read's buffer
    directory.writeFile("file", content);

    // The cap equals the file's size, so the bound is inclusive: 102400 bytes pass under a cap of
    // 102400.
    std::optional<std::vector<std::uint8_t>> bytes = AtomicFile::read(directory / "file", content.size());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(textOf(*bytes), content);
}

TEST(AtomicFileTests, ReadRefusesWhatIsNotAReadableFileWithinTheCap)
{
    TemporaryDirectory directory;
    // One byte over the cap of 1000 used below; the read must then give no value at all and not
    // the first 1000 bytes.
    directory.writeFile("large", std::string(1001, 'x'));
    directory.writeFile("directory/inside", "");
    ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);  // would block a plain open

    struct Case {
        const char* name;
        int code;
    };
    // The open of a missing file fails by itself, while the fifo exists and has to be turned down
    // for its kind, which is reported as EINVAL.
    for (Case c : {Case{"large", EFBIG}, Case{"missing", ENOENT}, Case{"directory", EISDIR}, Case{"fifo", EINVAL}}) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        EXPECT_FALSE(AtomicFile::read(directory / c.name, 1000, &error));
        expectPosixError(error, c.code, directory / c.name);
    }
}

TEST(AtomicFileTests, CreateDirectoryMakesParentsAndGivesTheModeAsked)
{
    RestrictiveUmask umask;
    TemporaryDirectory directory;
    const std::filesystem::path leaf = directory / "a" / "b" / "c";

    // Since mkdir alone would give 0700 under this mask, 0755 on the leaf means that the mode was
    // set separately. Only the leaf's mode is checked, not the parents'.
    ASSERT_TRUE(AtomicFile::createDirectory(leaf, 0755));
    EXPECT_TRUE(std::filesystem::is_directory(leaf));
    EXPECT_EQ(directory.modeOf(leaf), 0755u);

    // Existing: a success that leaves its mode alone.
    ASSERT_EQ(::chmod(leaf.c_str(), 0700), 0);
    // 0700 differs from the mode asked for, so applying 0755 again would be noticed.
    EXPECT_TRUE(AtomicFile::createDirectory(leaf, 0755));
    EXPECT_EQ(directory.modeOf(leaf), 0700u);
}

TEST(AtomicFileTests, CreateDirectoryFailsWhereAFileStands)
{
    TemporaryDirectory directory;
    directory.writeFile("file", "content");
    // mkdir itself reports EEXIST for the first target and ENOTDIR for the one below the file;
    // callers get ENOTDIR for both.
    for (const std::filesystem::path& target : {directory / "file", directory / "file" / "below"}) {
        SCOPED_TRACE(target);
        ErrorPtr error;
        EXPECT_FALSE(AtomicFile::createDirectory(target, 0700, &error));
        expectPosixError(error, ENOTDIR, target);
        EXPECT_EQ(directory.readFile("file"), "content");
    }
}

TEST(AtomicFileTests, RemoveDeletesAFileAndFailsForAMissingOne)
{
    TemporaryDirectory directory;
    directory.writeFile("file", "content");
    // Makes sure the file was there, so that its absence after the removal means something.
    ASSERT_TRUE(AtomicFile::exists(directory / "file"));

    ErrorPtr error;
    EXPECT_TRUE(AtomicFile::remove(directory / "file", &error));
    EXPECT_FALSE(AtomicFile::exists(directory / "file"));

    // Removing what is already gone is a failure with ENOENT, not a silent success, so callers
    // that do not mind must allow for that code.
    EXPECT_FALSE(AtomicFile::remove(directory / "file", &error));
    expectPosixError(error, ENOENT, directory / "file");
}

} // namespace
