#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A request an HTTPS server hands its handler (GET and HEAD reach it).
struct HTTPSServerRequest {
    std::string method;
    std::string path;
    std::string remoteAddress;
    int remotePort = 0;
};

// What the handler answers: a status and, for a body, its length and a provider that the server
// asks for it piece by piece, on the connection's worker thread.
struct HTTPSServerResponse {
    // Sends `length` bytes; false when the connection is gone.
    using Write = std::function<bool(const char* data, std::size_t length)>;

    int status = 404;
    std::size_t contentLength = 0;
    std::string contentType;
    // Writes some of the `length` bytes from `offset` on; false ends the body short.
    std::function<bool(std::size_t offset, std::size_t length, const Write& write)> provider;
    // Once the body has been sent whole (true) or has ended short; only with a provider.
    std::function<void(bool complete)> done;
};

struct HTTPSServerConfiguration {
    // Sets up the TLS context (identity, trust, versions); false: it cannot be.
    std::function<bool(SSL_CTX& context)> configureContext;
    // On a worker thread; the handler and what it captures outlive the server.
    std::function<void(const HTTPSServerRequest& request, HTTPSServerResponse& response)> handler;
    std::size_t workerThreads = 2;
    std::size_t queuedConnections = 4;
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{30};
    // From the accept, through the TLS handshake, to the first byte of the answer.
    std::chrono::duration<double> requestTimeout{10.0};
    std::size_t maximumRequestBody = 1024;
};

// An HTTPS server with a fixed set of workers and a bounded queue of accepted connections (a full
// queue holds the listener back), one request per connection, which must arrive whole within the
// request time-out (HTTPRequestWatchdog).
//
// Its code (cpp-httplib, which sets up the TLS library as soon as it is loaded) is a library of
// its own beside this one, opened by the first make(): a daemon that hosts nothing never maps
// it, nor has the TLS library initialised at start.
class HTTPSServer {
public:
    // A server that has not bound yet; nullptr, with `failure` saying why, when the server
    // library cannot be opened. `libraryPath` empty: the library beside this one.
    static std::unique_ptr<HTTPSServer> make(HTTPSServerConfiguration configuration, std::string& failure,
                                             const std::filesystem::path& libraryPath = {});
    static std::optional<std::filesystem::path> defaultLibraryPath();

    virtual ~HTTPSServer();

    // False when the TLS context could not be set up.
    virtual bool isValid() const = 0;
    // The port bound on `host`, or a value ≤ 0 when it cannot be.
    virtual int bindToAnyPort(const std::string& host) = 0;
    // Serves on a thread of its own (bound first) until stopped, then calls `ended` on that
    // thread. Once.
    virtual void start(std::function<void()> ended) = 0;
    // Ends serving without waiting for the thread to end, and answers true, once the thread has
    // begun to listen (or has ended); false, doing nothing, before: ask again later. Any thread but
    // the server's own.
    virtual bool requestStop() = 0;
    // Ends serving and waits for the thread; nothing when it was not started. Not from `ended`
    // or the handler.
    virtual void stop() = 0;
};

// The server library's one entry point, of type HTTPSServerFactory.
using HTTPSServerFactory = HTTPSServer* (*)(HTTPSServerConfiguration* configuration);
inline constexpr std::string_view kHTTPSServerLibraryFileName = "libplatform_https_server.so";
inline constexpr std::string_view kHTTPSServerFactorySymbol = "learnerdMakeHTTPSServer";
