#include <csignal>
#include <cstdio>

#include "platform/foundation/DaemonSettings.h"

int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: learnerd (it takes no arguments)\n");
        return 64;
    }
    // Blocked before any thread exists, so that every later thread inherits the mask and the
    // signals wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ErrorPtr error;
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared(&error);
    if (!settings || !settings->ensureDirectories(&error)) {
        std::fprintf(stderr, "learnerd: %s\n", error->localizedDescription().c_str());
        return 1;
    }
    std::fprintf(stderr, "learnerd started; root %s\n", settings->root().c_str());

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    return 0;
}
