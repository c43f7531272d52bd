#include "daemon/device/LRNSetVolumeOperation.h"

#include <cmath>
#include <string>
#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFMediaRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/AccessibilityService.h"
#include "platform/services/MediaService.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetVolumeOperation, GVFSetVolumeRequest> registration;

}  // namespace

std::shared_ptr<LRNSetVolumeOperation> LRNSetVolumeOperation::make(std::shared_ptr<Object> request,
                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetVolumeOperation>(new LRNSetVolumeOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetVolumeOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFSetVolumeRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    if (!std::isfinite(std::static_pointer_cast<const GVFSetVolumeRequest>(request)->volume))
        return invalidRequestField(RequestFamily::DeviceManagement, "volume", error);
    return true;
}

void LRNSetVolumeOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    // The session's consent alone: no feature guards the volume.
    askUserPermissionForFeature(nullptr, nullptr);
}

void LRNSetVolumeOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (!askOperationAllowsRequest(*askOperation)) return;
    const std::shared_ptr<AccessibilityService> accessibility = AccessibilityService::sharedService();
    if (accessibility && accessibility->isNarratixRunning()) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kScreenReaderRunningErrorCode));
        return;
    }
    performRequest();
}

void LRNSetVolumeOperation::performRequest()
{
    const float volume = static_cast<const GVFSetVolumeRequest&>(*request()).volume;
    Log::operation().info("%@: volume:%{public}@", this, volume);
    const std::shared_ptr<MediaService> media = MediaService::sharedService();
    const bool accepted =
        media && media->setVolumeForCategory(volume, media->volumeCategoryForAudioCategory(MediaService::kAudioVideoCategory));
    if (!accepted) {
        endOperationWithError(GVFErrorWithCodeAndUserInfo(kVolumeRefusedErrorCode));
        return;
    }
    endOperationWithResultObject(Value());
}
