#include "platform/orvellakit/product/OVKHostResourcesOperation.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/HexString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/services/HTTPSServer.h"

namespace {

ErrorPtr hostingError(std::int64_t code, std::string description)
{
    return Error::make(std::string(kOVKHostResourcesErrorDomain), code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

// What a read of a file hands the connection at once.
constexpr std::size_t kChunkSize = 64 * 1024;
// A GET has no body; anything longer than this is refused before it is read.
constexpr std::size_t kMaximumRequestBody = 1024;

std::string randomPathToken()
{
    Value::Data bytes(16);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    return hexString(bytes);
}

}  // namespace

// The state the server's threads share with the main thread. The files and the path table are
// fixed before the server starts; only the download counts change, under the mutex.
struct OVKHostResourcesOperation::Server {
    struct File {
        int descriptor = -1;
        std::int64_t size = 0;
        std::int64_t downloadsStarted = 0;
    };

    ~Server()
    {
        for (const File& file : files)
            if (file.descriptor >= 0) ::close(file.descriptor);
    }

    std::unique_ptr<HTTPSServer> http;
    std::map<std::string, std::size_t, std::less<>> fileIndexByPath;
    std::vector<File> files;
    std::int64_t allowedDownloads = 1;
    std::weak_ptr<OVKHostResourcesOperation> owner;
    std::mutex mutex;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> nextDownload{1};

    // On a worker thread.
    void serve(const HTTPSServerRequest& request, HTTPSServerResponse& response);
};

void OVKHostResourcesOperation::Server::serve(const HTTPSServerRequest& request, HTTPSServerResponse& response)
{
    auto it = fileIndexByPath.find(request.path);
    if (it == fileIndexByPath.end() || stopping) {
        response.status = 404;
        return;
    }
    if (request.method != "GET") {
        response.status = 405;
        return;
    }
    const std::size_t index = it->second;
    {
        std::lock_guard lock(mutex);
        if (files[index].downloadsStarted >= allowedDownloads) {
            response.status = 410;
            return;
        }
        ++files[index].downloadsStarted;
    }
    const std::string download =
        "download " + std::to_string(nextDownload++) + " from " + request.remoteAddress + ":" + std::to_string(request.remotePort);
    RunLoop::main().execute([owner = owner, index, download] {
        if (auto self = owner.lock()) self->downloadDidStart(index, download);
    });
    const int descriptor = files[index].descriptor;
    response.status = 200;
    response.contentLength = static_cast<std::size_t>(files[index].size);
    response.contentType = "application/octet-stream";
    response.provider = [this, descriptor](std::size_t offset, std::size_t length, const HTTPSServerResponse::Write& write) {
        if (stopping) return false;
        char buffer[kChunkSize];
        const ssize_t read = ::pread(descriptor, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
        if (read <= 0) return false;
        return write(buffer, static_cast<std::size_t>(read));
    };
    response.done = [owner = owner, index, download](bool success) {
        RunLoop::main().execute([owner, index, download, success] {
            if (auto self = owner.lock()) self->downloadDidEnd(index, download, success);
        });
    };
}

OVKHostResourcesOperation::OVKHostResourcesOperation(std::vector<URL> resourceURLs, std::shared_ptr<const Identity> serverIdentity,
                                                     std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificates,
                                                     std::int64_t maximumAllowedDownloads, Limits limits)
    : mResourceURLs(std::move(resourceURLs)), mServerIdentity(std::move(serverIdentity)),
      mTrustedAnchorCertificates(std::move(trustedAnchorCertificates)), mMaximumAllowedDownloads(std::max<std::int64_t>(1, maximumAllowedDownloads)),
      mLimits(limits)
{
}

OVKHostResourcesLimits OVKHostResourcesLimits::fromDefaults()
{
    OVKHostResourcesLimits limits;
    const double seconds = UserDefaults::standardDefaults()->doubleValue("ResourceHostingRequestTimeout");
    if (std::isfinite(seconds) && seconds > 0) limits.requestTimeout = std::chrono::duration<double>(seconds);
    return limits;
}

OVKHostResourcesOperation::~OVKHostResourcesOperation()
{
    // Only when the operation is dropped while it still serves, which its queue never does.
    if (mServer) {
        mServer->stopping = true;
        mServer->http->stop();
    }
}

void OVKHostResourcesOperation::main()
{
    RunLoop::main().execute([self = sharedAs<OVKHostResourcesOperation>()] { self->startHosting(); });
}

void OVKHostResourcesOperation::cancel()
{
    RLYOperation::cancel();
    RunLoop::main().execute([weak = weakAs<OVKHostResourcesOperation>()] {
        if (auto self = weak.lock(); self && self->isExecuting()) self->stopHosting(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    });
}

void OVKHostResourcesOperation::startHosting()
{
    if (!isExecuting()) return;
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    if (!mServerIdentity || mTrustedAnchorCertificates.empty()) {
        endOperationWithError(hostingError(kOVKHostResourcesErrorCannotServe, "There is no identity to present or no anchor to trust"));
        return;
    }
    auto server = std::make_shared<Server>();
    server->allowedDownloads = mMaximumAllowedDownloads;
    server->owner = weakAs<OVKHostResourcesOperation>();
    std::vector<std::string> names;
    for (const URL& url : mResourceURLs) {
        std::optional<std::filesystem::path> path = url.fileSystemPath();
        // Not blocking on a FIFO, never through a link in the last component; then only a regular file.
        const int descriptor = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK) : -1;
        struct stat status {};
        if (descriptor >= 0) server->files.push_back({descriptor, 0, 0});
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            endOperationWithError(hostingError(kOVKHostResourcesErrorFileUnavailable, "Cannot serve " + url.absoluteString()));
            return;
        }
        server->files.back().size = status.st_size;
        std::string name = path->filename().string();
        names.push_back(name.empty() ? std::string("file") : std::move(name));
    }

    HTTPSServerConfiguration configuration;
    configuration.configureContext = [credentials = RLYTLSConnection::Credentials{mServerIdentity, mTrustedAnchorCertificates}](SSL_CTX& context) {
        return RLYTLSConnection::configureContext(&context, credentials, true) == nullptr;
    };
    Server* raw = server.get();
    configuration.handler = [raw](const HTTPSServerRequest& request, HTTPSServerResponse& response) { raw->serve(request, response); };
    configuration.workerThreads = mLimits.workerThreads;
    configuration.queuedConnections = mLimits.queuedConnections;
    configuration.readTimeout = mLimits.readTimeout;
    configuration.writeTimeout = mLimits.writeTimeout;
    configuration.requestTimeout = mLimits.requestTimeout;
    configuration.maximumRequestBody = kMaximumRequestBody;
    std::string failure;
    server->http = HTTPSServer::make(std::move(configuration), failure);
    if (!server->http) {
        endOperationWithError(hostingError(kOVKHostResourcesErrorCannotServe, "No HTTPS server: " + failure));
        return;
    }
    if (!server->http->isValid()) {
        endOperationWithError(hostingError(kOVKHostResourcesErrorCannotServe, "The identity or the anchors cannot be used for TLS"));
        return;
    }
    const int port = server->http->bindToAnyPort(mHostAddress);
    if (port <= 0) {
        endOperationWithError(hostingError(kOVKHostResourcesErrorCannotServe, "Cannot listen on " + mHostAddress));
        return;
    }
    mPort = static_cast<std::uint16_t>(port);

    std::vector<std::shared_ptr<const OVKResource>> resources;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string token = randomPathToken();
        if (token.empty()) {
            endOperationWithError(hostingError(kOVKHostResourcesErrorCannotServe, "No random path could be made"));
            return;
        }
        const std::string path = "/" + token + "/" + URL::escapedPath(names[index]);
        std::optional<URL> url = URL::fromString("https://" + mHostAddress + ":" + std::to_string(mPort) + path);
        if (!url) {
            endOperationWithError(hostingError(kOVKHostResourcesErrorCannotServe, "Cannot name " + names[index]));
            return;
        }
        server->fileIndexByPath.emplace(path, index);
        auto resource = std::make_shared<OVKResource>();
        resource->url = std::move(*url);
        resource->name = names[index];
        resource->size = server->files[index].size;
        resources.push_back(std::move(resource));
    }
    mServer = std::move(server);
    mCompletedDownloads.assign(resources.size(), 0);
    mPublishedResources = std::move(resources);
    raw->http->start([owner = weakAs<OVKHostResourcesOperation>()] {
        RunLoop::main().execute([owner] {
            if (auto self = owner.lock()) self->serverDidStop();
        });
    });
    if (auto delegate = mDelegate.lock()) delegate->didPublishResources(*this, mPublishedResources);
}

void OVKHostResourcesOperation::downloadDidStart(std::size_t index, const std::string& download)
{
    if (!isExecuting() || mStopping) return;
    if (auto delegate = mDelegate.lock()) delegate->downloadDidStart(*this, download, mResourceURLs[index]);
}

void OVKHostResourcesOperation::downloadDidEnd(std::size_t index, const std::string& download, bool complete)
{
    if (!isExecuting()) return;
    ErrorPtr error;
    if (complete) {
        ++mCompletedDownloads[index];
    } else {
        // The allowance it took is given back: the peer may try again.
        std::lock_guard lock(mServer->mutex);
        --mServer->files[index].downloadsStarted;
        error = hostingError(kOVKHostResourcesErrorDownloadFailed, "The " + download + " ended before the whole file was sent");
    }
    if (!mStopping)
        if (auto delegate = mDelegate.lock()) delegate->downloadDidFinish(*this, download, mResourceURLs[index], error);
    const bool allDone = std::all_of(mCompletedDownloads.begin(), mCompletedDownloads.end(),
                                     [&](std::int64_t count) { return count >= mMaximumAllowedDownloads; });
    if (allDone) stopHosting(nullptr);
}

void OVKHostResourcesOperation::stopHosting(ErrorPtr error)
{
    if (!mServer) {
        finishOnce(std::move(error));
        return;
    }
    if (!mStopping) {
        mStopping = true;
        mStopError = std::move(error);
        mServer->stopping = true;
    }
    // Its end comes to serverDidStop(). Until its thread has begun to listen a stop would be lost:
    // this asks again from the loop.
    if (!mServer->http->requestStop())
        RunLoop::main().execute([weak = weakAs<OVKHostResourcesOperation>()] {
            if (auto self = weak.lock()) self->stopHosting(nullptr);
        });
}

void OVKHostResourcesOperation::serverDidStop()
{
    // Its thread has ended or is about to: this joins it.
    mServer->http->stop();
    if (!mStopping) mStopError = hostingError(kOVKHostResourcesErrorCannotServe, "The server stopped");
    mStopping = true;
    finishOnce(mStopError);
}

void OVKHostResourcesOperation::finishOnce(ErrorPtr error)
{
    if (error)
        endOperationWithError(std::move(error));
    else
        endOperationWithResultObject(Value());
}
