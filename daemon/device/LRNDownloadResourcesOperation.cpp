#include "daemon/device/LRNDownloadResourcesOperation.h"

#include <set>
#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKFileRequests.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

namespace {

const LRNRequestDispatchRegistration<LRNDownloadResourcesOperation, OVKDownloadResourcesRequest> registration({"GVFControlGroupIdentifier",
                                                                                                              "OVKResource"});

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

constexpr std::int64_t kNoIdentityErrorCode = 8;
// With the dialog to follow, the download fills about this share of the progress.
constexpr float kDownloadShareOfProgressWhenOpening = 0.95f;

std::string describeURLs(const std::vector<URL>& urls)
{
    std::string text = "(";
    for (const URL& url : urls) text += (text.size() > 1 ? ", " : "") + url.absoluteString();
    return text + ")";
}

}  // namespace

std::shared_ptr<LRNDownloadResourcesOperation> LRNDownloadResourcesOperation::make(std::shared_ptr<Object> request,
                                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNDownloadResourcesOperation>(
        new LRNDownloadResourcesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNDownloadResourcesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<OVKDownloadResourcesRequest>(request, RequestFamily::Product, error)) return false;
    const auto& download = static_cast<const OVKDownloadResourcesRequest&>(*request);
    if (!download.courseIdentifier) return invalidRequestField(RequestFamily::Product, "courseIdentifier", error);
    if (download.resources.empty()) return invalidRequestField(RequestFamily::Product, "resources", error);
    return true;
}

bool LRNDownloadResourcesOperation::opensAfterDownload() const
{
    return static_cast<const OVKDownloadResourcesRequest&>(*request()).openAfterDownloadCompletes;
}

void LRNDownloadResourcesOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& download = static_cast<const OVKDownloadResourcesRequest&>(*request);
    const auto& session = context()->sessionIdentifier();
    if (!context()->isLocalSession() && !(session && session->groupIdentifier()->isEqual(*download.courseIdentifier))) {
        endOperationWithError(
            OVKErrorWithCodeAndUserInfo(2, {{std::string(kOVKInvalidParameterErrorKey), Value(std::string("request.courseIdentifier"))}}));
        return;
    }
    auto manager = LRNConfigurationManager::sharedManager();
    std::shared_ptr<const Identity> identity = manager->clientIdentityForGroupIdentifier(download.courseIdentifier);
    std::vector<std::shared_ptr<const Certificate>> anchors = manager->trustedAnchorCertificatesForGroupIdentifier(download.courseIdentifier);
    // An empty list is a list: the download starts, and no server will be trusted.
    auto record = manager->enrollmentRecordWithIdentifier(download.courseIdentifier);
    const bool hasAnchorList = record ? record->trustedAnchorCertificatePersistentIDs().has_value() : !anchors.empty();
    if (!identity || !hasAnchorList) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kNoIdentityErrorCode));
        return;
    }
    std::string described = "(";
    for (const auto& resource : download.resources)
        described += (described.size() > 1 ? ", " : "") + (resource ? resource->url.absoluteString() : std::string("<none>"));
    operationLog().info("%@: Downloading resources %{public}@", this, described + ")");
    mDownloadOperation = std::make_shared<OVKDownloadResourcesOperation>(
        download.resources, std::move(identity), std::move(anchors));
    mDownloadOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& operation, const Value&) {
            static_cast<LRNDownloadResourcesOperation&>(target).updateProgressWithDownloadOperation(operation);
        },
        Operation::kEventProgress);
    mDownloadOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& operation, const Value&) {
            static_cast<LRNDownloadResourcesOperation&>(target).downloadOperationDidFinish(operation);
        },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mDownloadOperation);
}

void LRNDownloadResourcesOperation::updateProgressWithDownloadOperation(const Operation& download)
{
    const float divisor = opensAfterDownload() ? kDownloadShareOfProgressWhenOpening : 1.0f;
    setTotalUnitCount(static_cast<std::int64_t>(static_cast<float>(download.totalUnitCount()) / divisor));
    setCompletedUnitCount(download.completedUnitCount());
}

void LRNDownloadResourcesOperation::downloadOperationDidFinish(const Operation& download)
{
    if (!isExecuting()) return;
    updateProgressWithDownloadOperation(download);
    if (ErrorPtr error = download.error()) {
        endOperationWithError(error);
        return;
    }
    operationLog().info("%@: Download operation did finish", this);
    std::vector<URL> urls = mDownloadOperation->resourceFileURLs();
    if (opensAfterDownload()) {
        operationLog().info("%@: Opening URLs", this);
        openURLs(std::move(urls));
    } else {
        finishWithURLs(std::move(urls));
    }
}

void LRNDownloadResourcesOperation::openURLs(std::vector<URL> urls)
{
    mURLsToOpen = std::move(urls);
    becomeExclusive();
}

void LRNDownloadResourcesOperation::operationDidBecomeExclusive()
{
    operationLog().info("%@: Showing accept file dialogue", this);
    const auto& download = static_cast<const OVKDownloadResourcesRequest&>(*request());
    std::optional<std::string> sender = instructorName();
    if (!sender && context()->enrollmentRecord()) sender = context()->enrollmentRecord()->groupName();
    mShowDialogOperation = std::make_shared<OVKShowOpenDialogOperation>(std::set<URL>(mURLsToOpen.begin(), mURLsToOpen.end()), false,
                                                                        download.previewImageData, std::move(sender), false,
                                                                        download.sourceBundleIdentifier, download.resourcesDescription);
    mShowDialogOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& dialog, const Value& urls) {
            std::vector<URL> opened;
            if (const auto* array = urls.array())
                for (const Value& url : *array)
                    if (const std::string* text = url.string())
                        if (auto parsed = URL::fromString(*text)) opened.push_back(std::move(*parsed));
            static_cast<LRNDownloadResourcesOperation&>(target).showDialogOperationDidFinish(dialog, std::move(opened));
        },
        Operation::kEventDidFinish, [&] {
            Value::Array urls;
            for (const URL& url : mURLsToOpen) urls.emplace_back(url.absoluteString());
            return Value(std::move(urls));
        }());
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mShowDialogOperation);
}

void LRNDownloadResourcesOperation::showDialogOperationDidFinish(const Operation& dialog, std::vector<URL> urls)
{
    if (!isExecuting()) return;
    operationLog().info("%@: Finished showing accept file dialogue", this);
    setCompletedUnitCount(totalUnitCount());
    if (ErrorPtr error = dialog.error()) {
        endOperationWithError(error);
        return;
    }
    finishWithURLs(std::move(urls));
}

void LRNDownloadResourcesOperation::finishWithURLs(std::vector<URL> urls)
{
    operationLog().info("%@: Finishing operation with URLs %{public}@", this, describeURLs(urls));
    auto result = std::make_shared<OVKDownloadResourcesResultObject>();
    result->resourceFileURLs = std::move(urls);
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(result)));
}

void LRNDownloadResourcesOperation::cancel()
{
    LRNTaskOperation::cancel();
    RunLoop::main().execute([weak = weakAs<LRNDownloadResourcesOperation>()] {
        if (auto self = weak.lock(); self && self->mDownloadOperation) self->mDownloadOperation->cancel();
    });
}
