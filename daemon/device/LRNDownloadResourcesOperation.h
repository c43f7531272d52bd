#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/URL.h"
#include "platform/orvellakit/product/OVKDownloadResourcesOperation.h"
#include "platform/orvellakit/product/OVKShowOpenDialogOperation.h"

// Serves OVKDownloadResourcesRequest: downloads the resources with the class's client identity,
// trusting only the class's anchors, reporting progress; when asked to open them, becomes the
// exclusive operation and offers the files in the received-files dialog. It ends with an
// OVKDownloadResourcesResultObject naming the downloaded files. No consent, no logged-in user
// needed.
//
// A teacher's session downloads only for its own class, so that it cannot make the tablet present
// another class's identity; a local client may name any class.
class LRNDownloadResourcesOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNDownloadResourcesOperation";

    static std::shared_ptr<LRNDownloadResourcesOperation> make(std::shared_ptr<Object> request,
                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then in order (product-domain 2): "request", "request.courseIdentifier",
    // "request.resources" (none, or empty).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // The base's cancel, then the download's; a dialog on screen stays.
    void cancel() override;
    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidBecomeExclusive() override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    bool opensAfterDownload() const;
    void updateProgressWithDownloadOperation(const Operation& download);
    void downloadOperationDidFinish(const Operation& download);
    void openURLs(std::vector<URL> urls);
    void showDialogOperationDidFinish(const Operation& dialog, std::vector<URL> urls);
    void finishWithURLs(std::vector<URL> urls);

    std::shared_ptr<OVKDownloadResourcesOperation> mDownloadOperation;
    std::shared_ptr<OVKShowOpenDialogOperation> mShowDialogOperation;
    std::vector<URL> mURLsToOpen;
};
