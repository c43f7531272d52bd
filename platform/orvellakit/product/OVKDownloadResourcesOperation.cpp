#include "platform/orvellakit/product/OVKDownloadResourcesOperation.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKTemporaryFiles.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

ErrorPtr downloadError(std::int64_t code, std::string description)
{
    return Error::make(std::string(kHTTPSErrorDomain), code, {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

// The session every download of the process goes through, made on first use.
const std::shared_ptr<HTTPSSession>& downloadSession()
{
    // Never destroyed: a transfer may still be on its thread when the process exits.
    static const auto* session = new std::shared_ptr<HTTPSSession>(HTTPSSession::make(HTTPSSessionConfiguration{}));
    return *session;
}

std::int64_t maximumDownloadSize()
{
    const std::optional<Value> value = UserDefaults::standardDefaults()->object(OVKDownloadResourcesOperation::kMaximumDownloadSizeKey);
    const std::optional<std::int64_t> size = value ? value->integer() : std::nullopt;
    return size && *size >= 0 ? *size : OVKDownloadResourcesOperation::kDefaultMaximumDownloadSize;
}

}  // namespace

OVKDownloadResourcesOperation::OVKDownloadResourcesOperation(std::vector<std::shared_ptr<const OVKResource>> resources,
                                                             std::shared_ptr<const Identity> clientIdentity,
                                                             std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificates)
    : mResources(std::move(resources)),
      mCredential(clientIdentity ? std::make_shared<HTTPSClientCredential>(
                                       clientIdentity, std::vector<std::shared_ptr<const Certificate>>{clientIdentity->certificate()})
                                 : nullptr),
      mTrustedAnchorCertificates(std::move(trustedAnchorCertificates))
{
}

void OVKDownloadResourcesOperation::main()
{
    RunLoop::main().execute([self = sharedAs<OVKDownloadResourcesOperation>()] {
        if (!self->isExecuting()) return;
        if (self->isCancelled()) {
            self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
            return;
        }
        std::int64_t total = 0;
        for (const auto& resource : self->mResources) {
            // Nothing is fetched unless every resource may be.
            if (!resource || resource->url.scheme() != "https" || resource->url.host().empty() || resource->size < 0) {
                self->endOperationWithError(downloadError(
                    kHTTPSErrorUnsupportedURL, "Only https resources are downloaded: " + (resource ? resource->url.absoluteString() : "none")));
                return;
            }
            total += resource->size;
        }
        self->setTotalUnitCount(total);
        self->downloadNext();
    });
}

void OVKDownloadResourcesOperation::cancel()
{
    RLYOperation::cancel();
    RunLoop::main().execute([weak = weakAs<OVKDownloadResourcesOperation>()] {
        if (auto self = weak.lock(); self && self->isExecuting()) self->fail(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    });
}

void OVKDownloadResourcesOperation::downloadNext()
{
    if (mNext == mResources.size()) {
        Value::Array urls;
        for (const URL& url : mFileURLs) urls.emplace_back(url.absoluteString());
        endOperationWithResultObject(Value(std::move(urls)));
        return;
    }
    const OVKResource& resource = *mResources[mNext];
    HTTPSDownload download;
    download.url = resource.url;
    download.description = resource.name;
    download.credential = mCredential;
    download.maximumBodySize = static_cast<std::size_t>(std::min(resource.size, maximumDownloadSize()));
    download.trustedAnchors = mTrustedAnchorCertificates;
    downloadSession()->download(std::move(download), [weak = weakAs<OVKDownloadResourcesOperation>(), index = mNext](
                                                         std::optional<HTTPSResponse> response, ErrorPtr error) {
        if (auto self = weak.lock()) self->downloadDidEnd(index, std::move(response), std::move(error));
    });
}

void OVKDownloadResourcesOperation::downloadDidEnd(std::size_t index, std::optional<HTTPSResponse> response, ErrorPtr error)
{
    if (!isExecuting() || index != mNext) return;
    if (!error && response && response->statusCode != 200)
        error = downloadError(kHTTPSErrorOther, "The server answered " + std::to_string(response->statusCode) + " for " +
                                                    mResources[index]->url.absoluteString());
    if (error || !response) {
        fail(error ? error : downloadError(kHTTPSErrorOther, "No answer"));
        return;
    }
    ErrorPtr writeError;
    std::optional<URL> stored = ovk_writeFileInUniqueTemporaryDirectory(response->body, mResources[index]->name, &writeError);
    if (!stored) {
        fail(writeError);
        return;
    }
    mFileURLs.push_back(std::move(*stored));
    setCompletedUnitCount(completedUnitCount() + mResources[index]->size);
    ++mNext;
    downloadNext();
}

void OVKDownloadResourcesOperation::fail(ErrorPtr error)
{
    removeStoredFiles();
    endOperationWithError(std::move(error));
}

void OVKDownloadResourcesOperation::removeStoredFiles()
{
    for (const URL& url : std::exchange(mFileURLs, {})) {
        std::optional<std::filesystem::path> path = url.fileSystemPath();
        if (!path) continue;
        ::unlink(path->c_str());
        ::rmdir(path->parent_path().c_str());
    }
}
