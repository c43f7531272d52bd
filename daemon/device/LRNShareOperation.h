#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKHostResourcesOperation.h"
#include "platform/orvellakit/product/OVKHostResourcesOperationDelegate.h"
#include "platform/orvellakit/product/OVKResource.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

// Serves OVKShareRequest, from a local client only: its links are posted at once to the chosen
// teacher's session; its files are hosted for one download by that teacher (with the class's
// identity, trusting the class's anchors), and the request ends when that download is over. The
// client's sandbox extensions for its files are consumed first and released when the request
// ends, whichever way. No consent, no exclusivity, no logged-in user needed.
//
// The target must be a session of the request's class (else OVK 2 "request.courseIdentifier"),
// and only regular files outside the daemon's own directories are hosted (else OVK 2
// "request.urls"), both checked before a link is posted.
class LRNShareOperation final : public LRNTaskOperation, public OVKHostResourcesOperationDelegate {
public:
    static constexpr std::string_view kClassName = "LRNShareOperation";

    static std::shared_ptr<LRNShareOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then in order (product-domain 2): "request", "request.courseIdentifier",
    // "request.targetType", "request.targetIdentifier", "request.urls" (none, or empty).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // The queue of every share's hosting, without a limit on how many run at once.
    static const std::shared_ptr<RLYOperationQueue>& resourceHostingQueue();

    bool requireLocalSession() const override { return true; }
    void cancel() override;
    std::string_view className() const override { return kClassName; }

    // Hosting delegate; acts only while this operation executes.
    void didPublishResources(OVKHostResourcesOperation& operation, const std::vector<std::shared_ptr<const OVKResource>>& resources) override;
    void downloadDidStart(OVKHostResourcesOperation& operation, const std::string& download, const URL& fileURL) override;
    void downloadDidFinish(OVKHostResourcesOperation& operation, const std::string& download, const URL& fileURL,
                           const ErrorPtr& error) override;

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    // Whatever ended it: the hosting is cancelled and the extensions released.
    void operationDidFinish() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    // Whether `url` names a file that may be hosted: after every link, a regular file outside
    // the daemon's directories.
    static bool isHostableFileURL(const URL& url);
    Value::Dictionary baseNotificationUserInfo() const;
    bool postShareNotificationForURL(const URL& url);
    bool postShareNotificationForResources(const std::vector<std::shared_ptr<const OVKResource>>& resources);
    void consumeSandboxExtensions(const std::map<std::string, Value::Data>& extensions);
    void releaseSandboxExtensions();
    void hostFileURLs(std::vector<URL> fileURLs);
    void hostOperationDidFinish(const Operation& hostOperation);
    ErrorPtr sessionNotFoundError() const;

    std::shared_ptr<const GVFControlSessionIdentifier> mSessionIdentifier;
    std::shared_ptr<OVKHostResourcesOperation> mHostOperation;
    // Main thread; released once, at the end.
    std::vector<std::int64_t> mSandboxExtensionHandles;
    bool mSandboxExtensionsReleased = false;
};
