#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TemporaryDirectory.h"

namespace httplib {
class SSLServer;
}
class HTTPServerThread;

// An HTTPS server for tests on 127.0.0.1 (an ephemeral port), with a certificate authority of its
// own that issued its certificate (for "127.0.0.1" and "localhost"). A client trusts it by taking
// certificateAuthorityFile() as its trust store; any other server, another TestHTTPSServer
// included, stays untrusted.
//
// Every path answers what was scripted for it (404 with an empty body otherwise). The server
// records each request, with the client certificate presented, if any: it asks for one only when
// made with askForClientCertificate, accepts any certificate then, and refuses a handshake without
// one only when also made with requireClientCertificate.
class TestHTTPSServer {
public:
    struct Options {
        bool askForClientCertificate = false;
        bool requireClientCertificate = false;
    };
    struct Answer {
        int status = 200;
        std::string body;
        // Before the answer is sent; on the server's thread.
        std::chrono::milliseconds delay{0};
        // Sends the headers and half of the body, then closes the connection.
        bool dropConnection = false;
        // Held back until the next releaseHeldAnswers() (or the server's end), once the request is
        // recorded and the main loop woken: a test acts while the client is known to wait. A
        // request that arrives after a release is held again, until the release after it.
        bool held = false;
    };
    struct Request {
        std::string method;
        std::string path;
        // DER bytes; none when the client presented no certificate.
        std::optional<std::vector<std::uint8_t>> clientCertificate;
    };

    TestHTTPSServer() : TestHTTPSServer(Options{}) {}
    explicit TestHTTPSServer(Options options);
    ~TestHTTPSServer();
    TestHTTPSServer(const TestHTTPSServer&) = delete;
    TestHTTPSServer& operator=(const TestHTTPSServer&) = delete;

    // "https://127.0.0.1:<port><path>"; path begins with "/".
    std::string url(std::string_view path) const;
    std::uint16_t port() const { return mPort; }
    // PEM of the authority that issued the server's certificate.
    const std::filesystem::path& certificateAuthorityFile() const { return mAuthorityFile; }

    void setAnswer(std::string path, Answer answer);
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    void releaseHeldAnswers();

private:
    Options mOptions;
    TemporaryDirectory mDirectory;
    std::filesystem::path mAuthorityFile;
    std::unique_ptr<httplib::SSLServer> mServer;
    std::uint16_t mPort = 0;
    std::unique_ptr<HTTPServerThread> mListening;

    struct Scripted {
        int status;
        std::shared_ptr<const std::string> body;
        std::chrono::milliseconds delay;
        bool dropConnection;
        bool held;
    };

    mutable std::mutex mMutex;
    std::condition_variable mReleased;
    std::uint64_t mReleases = 0;
    bool mStopping = false;
    std::map<std::string, Scripted> mAnswers;
    std::vector<Request> mRequests;
};
