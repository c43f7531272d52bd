#include "daemon/configuration/LRNLeaveControlGroupOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFControlGroupRequests.h"
#include "platform/orvellakit/product/OVKError.h"

namespace {

const LRNRequestDispatchRegistration<LRNLeaveControlGroupOperation, GVFLeaveControlGroupRequest> registration({"GVFControlGroupIdentifier"});

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNLeaveControlGroupOperation> LRNLeaveControlGroupOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNLeaveControlGroupOperation>(
        new LRNLeaveControlGroupOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNLeaveControlGroupOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr auto family = RequestFamily::DeviceManagement;
    if (!validateRequestClass<GVFLeaveControlGroupRequest>(request, family, error)) return false;
    if (!static_cast<const GVFLeaveControlGroupRequest&>(*request).groupIdentifier) return invalidRequestField(family, "groupIdentifier", error);
    return true;
}

void LRNLeaveControlGroupOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& group = static_cast<const GVFLeaveControlGroupRequest&>(*request).groupIdentifier;
    const auto manager = LRNConfigurationManager::sharedManager();
    const auto record = manager->enrollmentRecordWithIdentifier(group);
    if (record && record->isManaged()) {
        operationLog().error("%@: %{public}@ is a managed class, which cannot be left", this, group->stringValue());
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kManagedClassErrorCode));
        return;
    }
    ErrorPtr error;
    if (record && record->isTombstoned()) {
        operationLog().info("%@: Enrollment record is tombstoned, removing record permanently", this);
        if (!manager->removeEnrollmentRecordWithIdentifier(group, &error)) {
            endOperationWithError(std::move(error));
            return;
        }
        endOperationWithResultObject(Value());
        return;
    }
    operationLog().info("%@: Enrollment record removed for the first time, tombstoning", this);
    if (!manager->tombstoneEnrollmentRecordForCourseWithIdentifier(group, &error)) {
        endOperationWithError(std::move(error));
        return;
    }
    LRNDaemon::sharedDaemon()->postUnEnrollmentNotificationWithCourseIdentifier(group);
    endOperationWithResultObject(Value());
}
