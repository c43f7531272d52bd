#include "daemon/device/LRNOpenFilesOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKFileRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

namespace {

const LRNRequestDispatchRegistration<LRNOpenFilesOperation, OVKOpenFilesRequest> registration({"OVKFileItem"});

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

std::string describeItems(const std::vector<std::shared_ptr<const OVKFileItem>>& items)
{
    std::string text = "(";
    for (const auto& item : items)
        text += (text.size() > 1 ? ", " : "") + std::string("{fileName = ") + item->fileName.value_or("<none>") + ", fileData = " +
                std::to_string(item->fileData ? item->fileData->size() : 0) + " bytes}";
    return text + ")";
}

std::string describeURLs(const std::set<URL>& urls)
{
    std::string text = "(";
    for (const URL& url : urls) text += (text.size() > 1 ? ", " : "") + url.absoluteString();
    return text + ")";
}

}  // namespace

std::shared_ptr<LRNOpenFilesOperation> LRNOpenFilesOperation::make(std::shared_ptr<Object> request,
                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNOpenFilesOperation>(new LRNOpenFilesOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNOpenFilesOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr auto family = RequestFamily::ProductWithTaskLayerFields;
    if (!validateRequestClass<OVKOpenFilesRequest>(request, family, error)) return false;
    const auto& open = static_cast<const OVKOpenFilesRequest&>(*request);
    if (open.fileItems.empty()) return invalidRequestField(family, "fileItems", error);
    for (const auto& item : open.fileItems)
        if (!item || !item->fileData) return invalidRequestField(family, "fileItems", error);
    if (!open.senderName) return invalidRequestField(family, "senderName", error);
    return true;
}

void LRNOpenFilesOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& open = static_cast<const OVKOpenFilesRequest&>(*request);
    operationLog().info("%@: Creating temporary files for items %{public}@", this, describeItems(open.fileItems));
    for (const auto& item : open.fileItems)
        mCreateFileOperations.push_back(std::make_shared<LRNCreateTemporaryFileOperation>(item->fileData, item->fileName));
    auto collect = BlockOperation::make([weak = weakAs<LRNOpenFilesOperation>(), operations = mCreateFileOperations] {
        if (auto self = weak.lock()) self->createFileOperationsDidFinish(operations);
    });
    for (const auto& operation : mCreateFileOperations) {
        collect->addDependency(operation);
        RLYOperationQueue::ovk_backgroundQueue()->addOperation(operation);
    }
    RLYOperationQueue::mainQueue()->addOperation(collect);
}

void LRNOpenFilesOperation::createFileOperationsDidFinish(const std::vector<std::shared_ptr<LRNCreateTemporaryFileOperation>>& operations)
{
    if (!isExecuting()) return;
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    std::set<URL> urls;
    for (const auto& operation : operations) {
        if (ErrorPtr error = operation->error()) {
            endOperationWithError(error);
            return;
        }
        const Value result = operation->resultObject();
        if (const std::string* text = result.string())
            if (std::optional<URL> url = URL::fromString(*text)) urls.insert(std::move(*url));
    }
    operationLog().info("%@: Created tempoarary files %{public}@", this, describeURLs(urls));
    openURLs(std::move(urls));
}

void LRNOpenFilesOperation::openURLs(std::set<URL> urls)
{
    const auto& open = static_cast<const OVKOpenFilesRequest&>(*request());
    mShowDialogOperation = std::make_shared<OVKShowOpenDialogOperation>(std::move(urls), false, open.previewImageData, open.senderName,
                                                                        open.autoAccept, open.sourceBundleIdentifier, std::nullopt);
    mShowDialogOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& dialog, const Value&) { static_cast<LRNOpenFilesOperation&>(target).showDialogOperationDidFinish(dialog); },
        Operation::kEventDidFinish);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(mShowDialogOperation);
}

void LRNOpenFilesOperation::showDialogOperationDidFinish(const Operation& dialog)
{
    if (!isExecuting()) return;
    if (ErrorPtr error = dialog.error()) {
        endOperationWithError(error);
        return;
    }
    endOperationWithResultObject(Value());
}

void LRNOpenFilesOperation::cancel()
{
    LRNTaskOperation::cancel();
    RunLoop::main().execute([weak = weakAs<LRNOpenFilesOperation>()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->mShowDialogOperation) self->mShowDialogOperation->cancel();
        for (const auto& operation : self->mCreateFileOperations) operation->cancel();
    });
}
