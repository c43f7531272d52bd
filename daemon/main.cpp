#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedTablet.h"

int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: learnerd (it takes no arguments)\n");
        return 64;
    }
    // Blocked before any thread exists, so that every later thread inherits the mask and the stop
    // signals reach only the thread that waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away mid-write is an error on that connection, not the end of the daemon.
    std::signal(SIGPIPE, SIG_IGN);

    ErrorPtr error;
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared(&error);
    if (!settings || !settings->ensureDirectories(&error) || !SimulatedTablet::shared(&error)) {
        std::fprintf(stderr, "learnerd: %s\n", error->localizedDescription().c_str());
        return 1;
    }

    // The daemon has no orderly stop of its own; a stop signal ends the process between two turns
    // of the main run loop, so that no work of the main thread is cut off half-way.
    std::thread([stopSignals] {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        RunLoop::main().execute([signal] {
            Log::general().log("learnerd stopping on signal %d", signal);
            std::_Exit(0);
        });
    }).detach();

    Log::general().log("learnerd started; root %{public}@", settings->root().string());
    LRNDaemon::sharedDaemon()->run();
}
