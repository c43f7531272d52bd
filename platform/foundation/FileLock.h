#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/Error.h"

// An exclusive advisory lock (flock) on a file, held until the object goes or the process ends,
// however it ends. It tells whether another process (or another holder in this one) is using
// what the file stands for, without asking that user anything.
class FileLock {
public:
    // Opens (creating it 0600 when missing) and locks the file at `path` without waiting. Nullptr
    // with why: AtomicFile's POSIX domain, code EWOULDBLOCK when someone else holds the lock.
    static std::unique_ptr<FileLock> acquire(const std::filesystem::path& path, ErrorPtr* error = nullptr);
    // Whether an error of acquire() says the lock is held elsewhere.
    static bool isHeldElsewhere(const ErrorPtr& error);

    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const std::filesystem::path& path() const { return mPath; }

private:
    FileLock(std::filesystem::path path, int descriptor) : mPath(std::move(path)), mDescriptor(descriptor) {}

    const std::filesystem::path mPath;
    const int mDescriptor;
};
