#include "platform/foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/AtomicFile.h"

std::unique_ptr<FileLock> FileLock::acquire(const std::filesystem::path& path, ErrorPtr* error)
{
    // Never through a link: the lock file lies where others may have a say.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        setError(error, AtomicFile::posixError(errno, "open the lock file", path));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        setError(error, AtomicFile::posixError(EINVAL, "use as a lock file", path));
        return nullptr;
    }
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        ::close(descriptor);
        setError(error, AtomicFile::posixError(code, "lock", path));
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(path, descriptor));
}

bool FileLock::isHeldElsewhere(const ErrorPtr& error)
{
    return error && error->is(AtomicFile::kErrorDomain, EWOULDBLOCK);
}

FileLock::~FileLock()
{
    ::close(mDescriptor);
}
