#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Server;
}
class HTTPServerThread;
class Window;

// Serves what a window shows as a live page on loopback, so that a person can use the pane in a
// browser: GET / is the page, POST /action acts (ScreenDriver) and shows the page again, GET
// /snapshot.txt is the text snapshot. Every request must name this server's own address in its
// Host header and carry the access token (in the start URL's query once, then in a cookie), so
// that neither another local user nor a web page in the same browser can drive the settings;
// actions must also come from the page's own origin. Requests are served on a few threads of
// their own with a bounded queue (the listener stops accepting while it is full) and time-outs,
// among them one for each request as a whole (HTTPRequestWatchdog); each reads or acts on the
// window by a hop to the main run loop, which must be running.
class LivePageServer {
public:
    struct Limits {
        int threads = 4;
        int queuedConnections = 16;
        std::chrono::seconds readTimeout{5};
        std::chrono::seconds writeTimeout{5};
        std::chrono::seconds keepAliveTimeout{5};
        // From the accept, or the answer before on a kept-alive connection, to the first byte of
        // the answer: a request that has not arrived whole by then is cut.
        std::chrono::duration<double> requestTimeout{10.0};
        std::size_t keepAliveRequests = 50;
        std::size_t maximumBody = 16 * 1024;
        std::size_t maximumText = 1024;
        // How long a request waits for the main run loop.
        std::chrono::seconds mainThreadTimeout{5};
        // Hops to the main run loop queued and not yet run, over all requests: a request that
        // gave up waiting leaves its hop queued, so while the loop is stalled further requests
        // are answered 503 at once instead of piling more work onto it.
        std::size_t queuedMainThreadWork = 4;
    };
    static constexpr std::string_view kCookieName = "settings_host_token";

    // With a new random token (128 bits, hex) and the default limits.
    explicit LivePageServer(std::shared_ptr<Window> window);
    // `token` empty: a new random one.
    LivePageServer(std::shared_ptr<Window> window, std::string token, Limits limits);
    ~LivePageServer();
    LivePageServer(const LivePageServer&) = delete;
    LivePageServer& operator=(const LivePageServer&) = delete;

    // Binds 127.0.0.1:`port` (0: an ephemeral port) and serves on a thread of its own. False, with
    // why, when it cannot bind.
    bool start(int port, std::string* error = nullptr);
    void stop();

    int port() const { return mPort; }
    const std::string& token() const { return mToken; }
    // "http://127.0.0.1:<port>/?token=<token>": opens the page and sets the cookie.
    std::string startURL() const;
    // Hops to the main run loop queued and not yet run.
    std::size_t queuedMainThreadWork() const { return mQueuedMainThreadWork->load(); }

private:
    void installRoutes();

    std::shared_ptr<Window> mWindow;
    std::string mToken;
    Limits mLimits;
    std::unique_ptr<httplib::Server> mServer;
    std::unique_ptr<HTTPServerThread> mListening;
    int mPort = 0;
    // Shared with the hops, which may run after the server is gone.
    std::shared_ptr<std::atomic<std::size_t>> mQueuedMainThreadWork = std::make_shared<std::atomic<std::size_t>>(0);
};
