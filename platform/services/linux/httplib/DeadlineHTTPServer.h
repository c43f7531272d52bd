#pragma once

#include <httplib.h>
#include <openssl/types.h>

#include <functional>
#include <string>

// A cpp-httplib server (HTTP, or HTTPS with a TLS context of the caller's set-up) whose every
// request must arrive whole within a deadline: from the accept (through the TLS handshake) to the
// first byte of the answer, and from each answer to the first byte of the next on a kept-alive
// connection. The server's own read and write time-outs bound each single read and write on top
// of that. A connection past its deadline is shut down by HTTPRequestWatchdog::shared() and its
// worker is free at once. A request may be 64 KiB of line and headers and twice the payload limit
// of body, no more: one longer (a line without end, headers without end) fails there, and its
// connection ends, instead of growing in memory for as long as the deadline lets it.
//
// cpp-httplib offers no hook between the accept and the first request, so this server serves its
// connections itself, through the one it does offer: a connection's processing is virtual, and
// each request on it is parsed, routed and answered by the library's own request processing, on a
// stream of this server's that knows the deadline. For the servers that link cpp-httplib.
class DeadlineHTTPServer final : public httplib::Server {
public:
    struct Options {
        // Names the listener in the watchdog's log lines ("the resource hosting").
        std::string listener;
        double requestTimeout = 10;
        // Sets up the TLS context (identity, trust, versions); false: it cannot be, and the server
        // is invalid. Empty: plain HTTP.
        std::function<bool(SSL_CTX& context)> configureContext;
    };

    explicit DeadlineHTTPServer(Options options);
    ~DeadlineHTTPServer() override;

    bool is_valid() const override;
    // Closes the socket that bind_to_any_port() bound, for a server that never listened: cpp-httplib
    // leaves it open when the server is destroyed. Not once listening has begun (the library may
    // close it itself then, keeping its number).
    void closeUnservedListener();

private:
    bool process_and_close_socket(socket_t socket) override;

    const std::string mListener;
    const double mRequestTimeout;
    const bool mUsesTLS;
    SSL_CTX* mContext = nullptr;
};
