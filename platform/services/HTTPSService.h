#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

// Downloads over HTTPS, presenting a client identity to servers that ask for one.
//
// A session is made once with its settings and runs every transfer off the main thread; each
// transfer ends exactly once, on the main run loop, with the response (status and body) or an
// error of kHTTPSErrorDomain. Nothing is kept between transfers but open connections: no
// cookies, no HTTP cache, and the client identity lives in memory only.

inline constexpr std::string_view kHTTPSErrorDomain = "HTTPSErrorDomain";
enum HTTPSErrorCode : std::int64_t {
    kHTTPSErrorUnsupportedURL = 1,                // not an https URL with a host
    kHTTPSErrorCannotConnect = 2,                 // the host's name does not resolve, or nothing answers
    kHTTPSErrorTimedOut = 3,                      // no progress within the session's time-out
    kHTTPSErrorServerCertificateUntrusted = 4,    // the server's certificate is not trusted for its name
    kHTTPSErrorSecureConnectionFailed = 5,        // any other failure to set up TLS
    kHTTPSErrorConnectionLost = 6,                // the connection ended before the whole answer came
    kHTTPSErrorResponseTooLarge = 7,              // the body is longer than the transfer allows
    kHTTPSErrorTooManyTransfers = 8,              // the session holds as many transfers as it may
    kHTTPSErrorCancelled = 9,                     // the session went away before the transfer ended
    kHTTPSErrorOther = 100,
};
// The transfer library's own code of a failure (an integer), for diagnosis.
inline constexpr std::string_view kHTTPSLibraryErrorCodeKey = "HTTPSLibraryErrorCode";

enum class TLSVersion { TLS1_0, TLS1_1, TLS1_2, TLS1_3 };

// A client identity and the certificates sent with it (its own first). Never stored anywhere.
class HTTPSClientCredential final : public Object {
public:
    HTTPSClientCredential(std::shared_ptr<const Identity> identity, std::vector<std::shared_ptr<const Certificate>> certificates)
        : mIdentity(std::move(identity)), mCertificates(std::move(certificates))
    {
    }

    const std::shared_ptr<const Identity>& identity() const { return mIdentity; }
    const std::vector<std::shared_ptr<const Certificate>>& certificates() const { return mCertificates; }

    std::string_view className() const override { return "HTTPSClientCredential"; }
    std::string description() const override;

private:
    std::shared_ptr<const Identity> mIdentity;
    std::vector<std::shared_ptr<const Certificate>> mCertificates;
};

struct HTTPSSessionConfiguration {
    // Further transfers to a host wait for the open one.
    std::size_t maximumConnectionsPerHost = 1;
    // All hosts together.
    std::size_t maximumConnections = 4;
    // Transfers running or waiting; one more fails at once with kHTTPSErrorTooManyTransfers.
    std::size_t maximumTransfers = 64;
    TLSVersion minimumTLSVersion = TLSVersion::TLS1_0;
    // A transfer that makes no progress (connecting, or receiving not one byte) for this long
    // fails with kHTTPSErrorTimedOut.
    double timeoutSeconds = 300.0;
    // The certificates (PEM) that servers must chain to; empty: the system's trust store.
    std::filesystem::path trustStorePath;

    // The defaults, with the two settings of the environment applied:
    //   LEARNERD_HTTPS_TRUST_STORE         a PEM file of trusted certificates (absolute path)
    //   LEARNERD_HTTPS_MINIMUM_TLS_VERSION "1.0", "1.1", "1.2" or "1.3"
    // Unset or empty leaves the default. A value that is not valid is an error naming it.
    static std::optional<HTTPSSessionConfiguration> fromEnvironment(ErrorPtr* error = nullptr);
};

struct HTTPSResponse {
    std::int64_t statusCode = 0;
    Value::Data body;
};

struct HTTPSDownload {
    URL url;
    // Shown in log lines of the transfer.
    std::string description;
    // Presented when a server asks for a client certificate; without one, none is presented.
    std::shared_ptr<const HTTPSClientCredential> credential;
    // A longer body fails the transfer with kHTTPSErrorResponseTooLarge and is not kept.
    std::size_t maximumBodySize = 0;
    // When set, the server must chain to one of these certificates (one may be the server's own)
    // and to nothing else: neither the system's store nor the session's is used, no host name is
    // asked of the server (such a server is known by its certificate alone) and the connection is
    // used for this transfer only. An empty list trusts no server.
    std::optional<std::vector<std::shared_ptr<const Certificate>>> trustedAnchors;
};

class HTTPSSession {
public:
    using Completion = std::function<void(std::optional<HTTPSResponse> response, ErrorPtr error)>;

    // A session on the transfer library, with its own thread. Ending the session ends the
    // transfers it holds with kHTTPSErrorCancelled.
    static std::shared_ptr<HTTPSSession> make(const HTTPSSessionConfiguration& configuration);

    virtual ~HTTPSSession() = default;

    // Starts the transfer; `completion` runs once, later, on the main run loop, with the response
    // (any status) and no error, or with no response and an error. Safe from any thread.
    virtual void download(HTTPSDownload download, Completion completion) = 0;

    virtual const HTTPSSessionConfiguration& configuration() const = 0;
};
