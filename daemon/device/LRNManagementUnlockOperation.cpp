#include "daemon/device/LRNManagementUnlockOperation.h"

#include <string>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFManagementLockRequests.h"

std::shared_ptr<LRNManagementUnlockOperation> LRNManagementUnlockOperation::make(std::shared_ptr<Object> request,
                                                                                 std::shared_ptr<const LRNTaskOperationContext> context,
                                                                                 std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNManagementUnlockOperation>(
        new LRNManagementUnlockOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNManagementUnlockOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFManagementUnlockRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNManagementUnlockOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    Log::operation().error("%@: The teacher's lock cannot be lifted yet", this);
    endOperationWithError(GVFErrorWithCodeAndUserInfo(
        kTeacherLockCannotBeLiftedErrorCode,
        {{std::string(kErrorLocalizedDescriptionKey), Value("The teacher's lock cannot be lifted yet.")}}));
}
