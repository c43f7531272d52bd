#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/orvellakit/product/OVKResource.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/services/Certificate.h"
#include "platform/services/HTTPSService.h"
#include "platform/services/Identity.h"

// Downloads resources that another device hosts (docs/resource-hosting.md) over HTTPS, one after
// the other: it presents the client identity and trusts only the given anchors (no system store;
// an empty list trusts no server), and stores each file in a new directory of its own inside the
// process's temporary directory. Its progress counts bytes: the total is the resources' sizes,
// and each stored file adds its size. It ends with the stored files' URLs as its result (an array
// of their strings, also resourceFileURLs()), or with the first error, leaving no file behind.
//
// Only https resources are fetched; a body longer than its resource's size or than the limit
// (user default "MaximumResourceDownloadSize", in bytes) ends the download with an error. A cancel
// ends it with RLY 404. It may be started on any thread; its work runs on the main thread and on
// the HTTPS session's own.
class OVKDownloadResourcesOperation final : public RLYOperation {
public:
    static constexpr std::string_view kClassName = "OVKDownloadResourcesOperation";
    static constexpr std::string_view kMaximumDownloadSizeKey = "MaximumResourceDownloadSize";
    static constexpr std::int64_t kDefaultMaximumDownloadSize = 104857600;

    OVKDownloadResourcesOperation(std::vector<std::shared_ptr<const OVKResource>> resources, std::shared_ptr<const Identity> clientIdentity,
                                  std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificates);

    // Once it has ended without an error; main thread.
    const std::vector<URL>& resourceFileURLs() const { return mFileURLs; }

    bool isAsynchronous() const override { return true; }
    void cancel() override;
    std::string_view className() const override { return kClassName; }

protected:
    void main() override;

private:
    // Main thread.
    void downloadNext();
    void downloadDidEnd(std::size_t index, std::optional<HTTPSResponse> response, ErrorPtr error);
    void fail(ErrorPtr error);
    void removeStoredFiles();

    const std::vector<std::shared_ptr<const OVKResource>> mResources;
    const std::shared_ptr<const HTTPSClientCredential> mCredential;
    const std::vector<std::shared_ptr<const Certificate>> mTrustedAnchorCertificates;
    std::vector<URL> mFileURLs;
    std::size_t mNext = 0;
};
