#pragma once

#include <cstdint>

// While it lives, the thread that made it is held to the permission bits of files and directories,
// even when it runs as root: the capabilities that override them are taken out of the thread's
// effective set (they stay permitted, and come back when the object goes; capabilities are the
// thread's own, so other threads keep theirs). A test that needs a directory the daemon
// cannot write makes the directory 0500 inside this scope. For a user without those capabilities
// it changes nothing.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride();
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;
    ~WithoutFileAccessOverride();

    // False when the capabilities could not be read or given up (a sandbox may forbid it).
    bool isInEffect() const { return mInEffect; }

private:
    std::uint32_t mEffective[2] = {0, 0};
    bool mInEffect = false;
    bool mChanged = false;
};
