/*
 * Lowers the process's soft RLIMIT_FSIZE on construction and puts the saved limits back on
 * destruction, provided that lowering them worked.
 */
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    if (::getrlimit(RLIMIT_FSIZE, &mPrevious) != 0) {
        ADD_FAILURE() << "getrlimit(RLIMIT_FSIZE): " << std::strerror(errno);
        return;
    }
    struct rlimit limit = mPrevious;
    // Only the soft limit changes: an unprivileged process could not raise a lowered hard limit
    // again.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ADD_FAILURE() << "setrlimit(RLIMIT_FSIZE): " << std::strerror(errno);
        return;
    }
    mSet = true;
}

FileSizeLimit::~FileSizeLimit()
{
    if (mSet) ::setrlimit(RLIMIT_FSIZE, &mPrevious);
}
