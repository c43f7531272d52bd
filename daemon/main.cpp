#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/linux/FileCredentialStore.h"
#include "platform/services/simulated/SimulatedTablet.h"

namespace {

// The name of the lock file in the root: whoever holds it is the root's daemon.
constexpr const char* kRootLockName = "learnerd.lock";

// One line on standard error saying why learnerd cannot run, then the end, before any thread
// that would have to be stopped exists.
[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "learnerd: %s\n", why.c_str());
    std::_Exit(1);
}

// Every client holds a descriptor: the soft limit (often 1,024) would refuse clients long before
// the local service's own limits do, so it is raised to the hard limit.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        Log::general().error("Could not raise the descriptor limit from %llu: %{public}s", static_cast<unsigned long long>(before),
                             std::strerror(errno));
}

// With the root's lock held nobody writes in it: a temporary file there is what a run that ended in
// the middle of a write left behind. Links are neither followed nor removed.
void removeCrashLeftovers(const std::filesystem::path& root)
{
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!AtomicFile::isTemporaryFileName(name) && !FileCredentialStore::isTemporaryFileName(name)) continue;
        std::error_code statusError;
        if (!std::filesystem::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError))
            Log::general().log("Removed %{public}@, left by a run that ended while writing it", it->path().string());
        else
            Log::general().error("Could not remove %{public}@: %{public}@", it->path().string(), removeError.message());
    }
}

}  // namespace

int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: learnerd (it takes no arguments)\n");
        return 64;
    }
    // Blocked before any thread exists, so that every later thread inherits the mask and these
    // signals reach only the thread that waits for them below.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    sigaddset(&handledSignals, SIGTERM);
    sigaddset(&handledSignals, SIGINT);
    sigaddset(&handledSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    // A client that goes away mid-write is an error on that connection, not the end of the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    ErrorPtr error;
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared(&error);
    if (!settings || !settings->ensureDirectories(&error)) refuse(error->localizedDescription());
    // Before anything of the root is read or written: two daemons on one root would each make
    // what the other makes.
    const std::filesystem::path lockPath = settings->root() / kRootLockName;
    std::unique_ptr<FileLock> rootLock = FileLock::acquire(lockPath, &error);
    if (!rootLock) {
        if (FileLock::isHeldElsewhere(error))
            refuse("Another learnerd is running on the root \"" + settings->root().string() + "\" (it holds \"" + lockPath.string() +
                   "\").");
        refuse(error->localizedDescription());
    }
    removeCrashLeftovers(settings->root());
    std::shared_ptr<SimulatedTablet> tablet = SimulatedTablet::shared(&error);
    if (!tablet) refuse(error->localizedDescription());

    Log::general().log("learnerd started; root %{public}@; tablet %{public}@", settings->root().string(),
                       tablet->filePath() ? tablet->filePath()->string() : std::string("built-in"));
    std::shared_ptr<LRNDaemon> daemon = LRNDaemon::sharedDaemon();
    // Nothing is being added to the store yet: what no stored configuration names now, a run that
    // ended between two steps left.
    LRNConfigurationManager::sharedManager()->removeUnreferencedCredentials();
    if (!daemon->startListening(&error))
        refuse("Could not listen on " + std::string(LRNDaemon::kServiceName) + " at \"" + settings->socketPath().string() +
               "\": " + error->localizedDescription());

    // A stop signal ends the process between two turns of the main run loop, through the same
    // path as every other end, so that no work of the main thread is cut off half-way and the
    // socket goes with the daemon. SIGHUP makes the simulated tablet read its locale again.
    std::thread([handledSignals] {
        for (;;) {
            int signal = 0;
            if (sigwait(&handledSignals, &signal) != 0) continue;
            if (signal == SIGHUP) {
                RunLoop::main().execute([] {
                    ErrorPtr failure;
                    if (!SimulatedTablet::shared()->reloadLocale(&failure))
                        Log::general().error("The tablet's locale could not be read again: %{public}@", failure->localizedDescription());
                });
                continue;
            }
            RunLoop::main().execute([signal] {
                Log::general().log("learnerd stopping on signal %d", signal);
                LRNDaemon::sharedDaemon()->endProcess(0);
            });
        }
    }).detach();

    daemon->run();
}
