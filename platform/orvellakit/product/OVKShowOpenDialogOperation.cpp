/*
 * Runs one system dialog as an asynchronous operation. Starting and cancelling both hop to the
 * main run loop, where the service and dialog number are set and read, so those two fields need no
 * lock.
 */
#include "platform/orvellakit/product/OVKShowOpenDialogOperation.h"

#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/RLYError.h"

// Copying from the set gives the request its URLs in sorted order, without duplicates.
OVKShowOpenDialogOperation::OVKShowOpenDialogOperation(std::set<URL> fileURLs, bool keepOriginalFiles, std::optional<Value::Data> previewImageData,
                                                       std::optional<std::string> senderName, bool autoAccept,
                                                       std::optional<std::string> sourceBundleIdentifier,
                                                       std::optional<std::string> filesDescription)
    : mRequest{std::vector<URL>(fileURLs.begin(), fileURLs.end()), keepOriginalFiles, std::move(previewImageData), std::move(senderName), autoAccept,
               std::move(sourceBundleIdentifier), std::move(filesDescription)}
{
}

void OVKShowOpenDialogOperation::main()
{
    RunLoop::main().execute([self = sharedAs<OVKShowOpenDialogOperation>()] { self->showDialog(); });
}

void OVKShowOpenDialogOperation::showDialog()
{
    // The operation may have ended between main() and this block.
    if (!isExecuting()) return;
    // A cancel that came before the dialog existed found nothing to withdraw, so it is answered
    // here.
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    mService = OpenDialogService::sharedService();
    if (!mService) {
        endOperationWithError(Error::make(std::string(kOpenDialogErrorDomain), kOpenDialogErrorCancelled));
        return;
    }
    // The weak capture keeps the service's handler from prolonging the operation's life.
    mDialog = mService->showDialog(mRequest, [weak = weakAs<OVKShowOpenDialogOperation>()](ErrorPtr error) {
        auto self = weak.lock();
        if (!self) return;
        // A withdrawn dialog and a declining student can give the same dialog error; only the
        // operation's own cancelled flag tells them apart.
        if (error && error->is(kOpenDialogErrorDomain, kOpenDialogErrorCancelled) && self->isCancelled())
            error = RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode);
        if (error)
            self->endOperationWithError(std::move(error));
        else
            self->endOperationWithResultObject(Value());
    });
}

void OVKShowOpenDialogOperation::cancel()
{
    // Marked cancelled first, so that the handler sees the flag when withdrawing the dialog brings
    // its error.
    RLYOperation::cancel();
    RunLoop::main().execute([weak = weakAs<OVKShowOpenDialogOperation>()] {
        if (auto self = weak.lock(); self && self->mService && self->mDialog) self->mService->cancelDialog(*self->mDialog);
    });
}
