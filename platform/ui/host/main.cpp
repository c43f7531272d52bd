// settings-host: the settings application's stand-in. Loads a settings pane library, shows its
// principal screen in a window, runs the main run loop, and serves the window as a live page on
// 127.0.0.1 (port SETTINGS_HOST_PORT, an ephemeral one by default), printing the address to open.
// SETTINGS_HOST_REQUEST_TIMEOUT (seconds, 10 by default) is the time each request has to arrive whole.
//
//     settings-host [PANE-LIBRARY]
//
// Without an argument it loads the OrvellaSettings pane installed beside it. The pane reaches
// learnerd through the daemon's socket as LEARNERD_RUNTIME_DIR (or its default) names it.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/host/LivePageServer.h"
#include "platform/ui/host/SettingsPaneLoader.h"
#include "platform/ui/list/ListController.h"

namespace {

std::filesystem::path defaultPane()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto directory = error ? std::filesystem::current_path() : self.parent_path();
    for (const auto& candidate : {directory / "libOrvellaSettings.so", directory / "../../../settings/libOrvellaSettings.so",
                                  directory / "../lib/learnerd/libOrvellaSettings.so"}) {
        if (std::filesystem::exists(candidate, error)) return std::filesystem::weakly_canonical(candidate, error);
    }
    return directory / "libOrvellaSettings.so";
}

int portFromEnvironment(bool& valid)
{
    valid = true;
    const char* text = std::getenv("SETTINGS_HOST_PORT");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) {
        valid = false;
        return 0;
    }
    return int(port);
}

// A positive number of seconds, or the default when unset; nullopt when it is something else.
std::optional<double> requestTimeoutFromEnvironment(double fallback)
{
    const char* text = std::getenv("SETTINGS_HOST_REQUEST_TIMEOUT");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [PANE-LIBRARY]\n", argv[0]);
        return 2;
    }
    bool validPort = true;
    const int port = portFromEnvironment(validPort);
    if (!validPort) {
        std::fprintf(stderr, "settings-host: SETTINGS_HOST_PORT must be a port number (0-65535)\n");
        return 2;
    }
    LivePageServer::Limits limits;
    const std::optional<double> requestTimeout = requestTimeoutFromEnvironment(limits.requestTimeout.count());
    if (!requestTimeout) {
        std::fprintf(stderr, "settings-host: SETTINGS_HOST_REQUEST_TIMEOUT must be a positive number of seconds\n");
        return 2;
    }
    limits.requestTimeout = std::chrono::duration<double>(*requestTimeout);
    std::error_code ignored;
    const std::filesystem::path library = argc == 2 ? std::filesystem::absolute(argv[1], ignored) : defaultPane();

    std::string error;
    const auto pane = SettingsPaneLoader::load(library, &error);
    if (!pane) {
        std::fprintf(stderr, "settings-host: %s\n", error.c_str());
        return 1;
    }
    auto window = Window::make();
    window->setRootViewController(NavigationController::make(pane));

    LivePageServer server(window, {}, limits);
    if (!server.start(port, &error)) {
        std::fprintf(stderr, "settings-host: %s\n", error.c_str());
        return 1;
    }
    std::printf("settings-host: open %s\n", server.startURL().c_str());
    std::fflush(stdout);
    RunLoop::main().run();
}
