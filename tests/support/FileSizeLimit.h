#pragma once

#include <sys/resource.h>

// While it exists, no file of this process grows past `bytes`: a write that would go further
// fails with EFBIG once the part that fits is in, which is how a disk that fills up halfway looks
// (the limit binds root too). SIGXFSZ is ignored so that the write fails instead of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();

private:
    struct rlimit mPrevious {};
    bool mSet = false;
};
