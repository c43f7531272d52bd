#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/product/OVKHostResourcesOperationDelegate.h"
#include "platform/orvellakit/product/OVKResource.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

// Failures of a hosting.
inline constexpr std::string_view kOVKHostResourcesErrorDomain = "OVKHostResourcesErrorDomain";
enum OVKHostResourcesErrorCode : std::int64_t {
    kOVKHostResourcesErrorFileUnavailable = 1,  // a file cannot be opened, or is not a regular file
    kOVKHostResourcesErrorCannotServe = 2,      // no identity or anchors, or TLS or the port cannot be set up
    kOVKHostResourcesErrorDownloadFailed = 3,   // a download ended before the whole file was sent
};

// The guards of a hosting's server.
struct OVKHostResourcesLimits {
    std::size_t workerThreads = 2;
    std::size_t queuedConnections = 4;
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{30};
    // From the accept, through the TLS handshake, to the first byte of the answer.
    std::chrono::duration<double> requestTimeout{10.0};

    // The defaults, with the request time-out from the daemon's user defaults,
    // "ResourceHostingRequestTimeout" (seconds; a value that is not a positive number keeps 10).
    static OVKHostResourcesLimits fromDefaults();
};

// Serves local files to one peer over HTTPS (docs/resource-hosting.md): a server on an ephemeral
// port of `hostAddress` that presents `serverIdentity` and admits only a peer whose certificate
// chains to one of the anchors, with the network transport's TLS set-up. Each file is opened when
// the hosting starts and served from that open file, under a path with 128 random bits, so that
// only the published resources can be fetched, by whoever was told their URLs. Each file may be
// downloaded `maximumAllowedDownloads` times; once every file has been, the hosting ends with no
// result. A cancel stops it: it ends (RLY 404) once its server is down.
//
// The server's guards: a few worker threads and a short queue of accepted connections (a full
// queue holds the listener back), every read within a time-out and the TLS handshake with the
// request as a whole within another (so a peer that does not authenticate is dropped), one
// request per connection, GET only, bounded headers and no body; costs per request are a map
// look-up and the file's bytes.
//
// Everything but the server's own threads runs on the main thread; delegate calls come there.
class OVKHostResourcesOperation final : public RLYOperation {
public:
    static constexpr std::string_view kClassName = "OVKHostResourcesOperation";

    using Limits = OVKHostResourcesLimits;

    OVKHostResourcesOperation(std::vector<URL> resourceURLs, std::shared_ptr<const Identity> serverIdentity,
                              std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificates,
                              std::int64_t maximumAllowedDownloads, Limits limits = Limits());
    ~OVKHostResourcesOperation() override;

    void setDelegate(std::weak_ptr<OVKHostResourcesOperationDelegate> delegate) { mDelegate = std::move(delegate); }
    // The address the server listens on and names in its URLs (dotted IPv4); 127.0.0.1 unless set
    // before the hosting starts.
    void setHostAddress(std::string address) { mHostAddress = std::move(address); }

    // Once published; main thread.
    const std::vector<std::shared_ptr<const OVKResource>>& publishedResources() const { return mPublishedResources; }
    std::uint16_t port() const { return mPort; }

    bool isAsynchronous() const override { return true; }
    void cancel() override;
    std::string_view className() const override { return kClassName; }

protected:
    void main() override;

private:
    struct Server;

    // Main thread.
    void startHosting();
    void downloadDidStart(std::size_t index, const std::string& download);
    void downloadDidEnd(std::size_t index, const std::string& download, bool complete);
    // Stops the server; the operation ends with `error` (none: no result) once it is down.
    void stopHosting(ErrorPtr error);
    void serverDidStop();
    void finishOnce(ErrorPtr error);

    const std::vector<URL> mResourceURLs;
    const std::shared_ptr<const Identity> mServerIdentity;
    const std::vector<std::shared_ptr<const Certificate>> mTrustedAnchorCertificates;
    const std::int64_t mMaximumAllowedDownloads;
    const Limits mLimits;
    std::weak_ptr<OVKHostResourcesOperationDelegate> mDelegate;
    std::string mHostAddress = "127.0.0.1";

    // Main thread.
    std::shared_ptr<Server> mServer;
    std::vector<std::shared_ptr<const OVKResource>> mPublishedResources;
    std::vector<std::int64_t> mCompletedDownloads;
    std::uint16_t mPort = 0;
    bool mStopping = false;
    ErrorPtr mStopError;
};
