/*
 * Creates a uniquely named directory, resolves its real path into mPath, and removes the whole
 * tree on destruction. The helpers take paths relative to mPath and report most problems as test
 * failures; an empty mPath marks a directory that was never made.
 */
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

TemporaryDirectory::TemporaryDirectory()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string, so afterwards it
    // holds the real name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/learnerd-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
        return;
    }
    // Symbolic links in the base are resolved, so that paths compare equal to ones the code under
    // test has resolved.
    mPath = std::filesystem::canonical(pattern);
}

TemporaryDirectory::~TemporaryDirectory()
{
    if (mPath.empty()) return;
    // A test may have taken permissions away; give them back so that everything can go.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(mPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, and so does permissions, so links are skipped lest a
        // directory outside the tree be changed. The iterator enters a directory only on the next
        // increment, after access has been restored.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(mPath, ignored);
}

void TemporaryDirectory::writeFile(const std::filesystem::path& relative, std::string_view content) const
{
    std::filesystem::path path = mPath / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string TemporaryDirectory::readFile(const std::filesystem::path& relative) const
{
    std::ifstream in(mPath / relative, std::ios::binary);
    if (!in) ADD_FAILURE() << "cannot read " << (mPath / relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t TemporaryDirectory::modeOf(const std::filesystem::path& relative) const
{
    struct stat status {};
    if (::stat((mPath / relative).c_str(), &status) != 0) ADD_FAILURE() << "cannot inspect " << (mPath / relative);
    // Drops the file type and keeps the permission bits together with setuid, setgid and sticky.
    return status.st_mode & 07777;
}

std::vector<std::string> TemporaryDirectory::entries(const std::filesystem::path& relative) const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mPath / relative))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::ranges::sort(names);
    return names;
}
