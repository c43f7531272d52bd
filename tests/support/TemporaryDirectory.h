#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory under $TMPDIR (else /tmp) for one test, removed with everything in it when
// the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::filesystem::path& path() const { return mPath; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return mPath / relative; }

    // Test set-up and checks that bypass the code under test: plain writes, creating parents.
    void writeFile(const std::filesystem::path& relative, std::string_view content) const;
    std::string readFile(const std::filesystem::path& relative) const;
    // The permission bits of what is at the path (the symbolic link's target).
    mode_t modeOf(const std::filesystem::path& relative) const;
    // The names in the directory (not recursive), sorted.
    std::vector<std::string> entries(const std::filesystem::path& relative = {}) const;

private:
    std::filesystem::path mPath;
};
