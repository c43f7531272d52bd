#include "daemon/device/LRNFetchScreenshotOperation.h"

#include <string>
#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNScreenObserveFeature.h"
#include "platform/orvellakit/management/GVFScreenRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/ScreenshotService.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchScreenshotOperation, GVFFetchScreenshotRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchScreenshotOperation> LRNFetchScreenshotOperation::make(std::shared_ptr<Object> request,
                                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchScreenshotOperation>(
        new LRNFetchScreenshotOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchScreenshotOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFFetchScreenshotRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNFetchScreenshotOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    const auto& record = enrollmentRecordOrEndNotEnrolled();
    if (!record) return;
    askUserPermissionForFeature(std::make_shared<LRNScreenObserveFeature>(record),
                                LRNAskAlertText::screenObserveTextWithInstructorName(instructorName()));
}

void LRNFetchScreenshotOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (askOperationAllowsRequest(*askOperation)) performRequest(request());
}

void LRNFetchScreenshotOperation::performRequest(const std::shared_ptr<Object>& request)
{
    const auto& screenshotRequest = static_cast<const GVFFetchScreenshotRequest&>(*request);
    std::shared_ptr<ScreenshotServiceConnection> connection =
        ScreenshotServiceConnection::makeConnection(ScreenshotServiceConnection::kServiceName);
    if (!connection) {
        screenshotDidArrive(std::nullopt, nullptr);
        return;
    }
    connection->resume();
    // Both answers come on the connection's queue: they only hop to the main thread, where the
    // operation ends. The pending call keeps the connection alive; we keep no reference to it.
    const std::weak_ptr<LRNFetchScreenshotOperation> weakSelf = weakAs<LRNFetchScreenshotOperation>();
    connection->fetchScreenshotDataWithMaximumSize(
        static_cast<double>(screenshotRequest.maxWidth), static_cast<double>(screenshotRequest.maxHeight),
        [weakSelf](const ErrorPtr& error) {
            rly_performBlockOnMainRunLoop([weakSelf, error] {
                if (auto self = weakSelf.lock()) self->screenshotDidArrive(std::nullopt, error);
            });
        },
        [weakSelf](std::optional<Value::Data> imageData, ErrorPtr error) {
            rly_performBlockOnMainRunLoop([weakSelf, imageData = std::move(imageData), error = std::move(error)]() mutable {
                if (auto self = weakSelf.lock()) self->screenshotDidArrive(std::move(imageData), std::move(error));
            });
        });
}

void LRNFetchScreenshotOperation::screenshotDidArrive(std::optional<Value::Data> imageData, ErrorPtr error)
{
    if (isCanceled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    } else if (error) {
        endOperationWithError(std::move(error));
    } else if (!imageData) {
        // No service to reach, or a reply with neither: it must not pass for an image.
        endOperationWithError(Error::make(std::string(ScreenshotServiceConnection::kErrorDomain),
                                          ScreenshotServiceConnection::kErrorConnectionInvalid,
                                          {{std::string(kErrorLocalizedDescriptionKey), Value("The screenshot service gave no image.")}}));
    } else {
        endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::make_shared<GVFFetchScreenshotResultObject>(std::move(*imageData)))));
    }
}
