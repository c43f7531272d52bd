#include "daemon/configuration/LRNSetCoursePermissionOperation.h"

#include <algorithm>
#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNFetchCoursePermissionsOperation.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetCoursePermissionOperation, OVKSetCoursePermissionRequest> registration{
    GVFControlGroupIdentifier::kClassName};

constexpr std::int64_t kOVKErrorPermissionNotModifiable = 111;

bool isProductFeature(std::string_view feature)
{
    return std::ranges::find(OVKAllOrvellaPWFeatures(), feature) != OVKAllOrvellaPWFeatures().end();
}

}  // namespace

std::shared_ptr<LRNSetCoursePermissionOperation> LRNSetCoursePermissionOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetCoursePermissionOperation>(
        new LRNSetCoursePermissionOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetCoursePermissionOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    constexpr RequestFamily family = RequestFamily::ProductWithTaskLayerFields;
    if (!validateRequestClass<OVKSetCoursePermissionRequest>(request, family, error)) return false;
    const auto& set = static_cast<const OVKSetCoursePermissionRequest&>(*request);
    if (!set.feature) return invalidRequestField(family, "feature", error);
    if (!set.permission) return invalidRequestField(family, "permission", error);
    return true;
}

void LRNSetCoursePermissionOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& set = static_cast<const OVKSetCoursePermissionRequest&>(*request);
    std::shared_ptr<const LRNControlGroupEnrollmentRecord> record;
    if (set.courseIdentifier) {
        record = LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(set.courseIdentifier);
        if (!record) {
            endOperationWithError(LRNFetchCoursePermissionsOperation::unknownCourseError(set.courseIdentifier));
            return;
        }
    }
    updatePermissionForEnrollmentRecord(record);
}

void LRNSetCoursePermissionOperation::updatePermissionForEnrollmentRecord(
    const std::shared_ptr<const LRNControlGroupEnrollmentRecord>& enrollmentRecord)
{
    const auto& set = static_cast<const OVKSetCoursePermissionRequest&>(*request());
    Log::operation().info("%@: Setting permission: %{public}@ for feature: %{public}@", this, static_cast<std::int64_t>(*set.permission),
                          *set.feature);
    // Only the product's features: any other name would write a profile setting of its choosing.
    std::shared_ptr<LRNFeature> feature =
        isProductFeature(*set.feature) ? LRNFetchCoursePermissionsOperation::featureWithPWFeature(*set.feature, enrollmentRecord) : nullptr;
    if (!feature || !feature->isModifiable()) {
        endOperationWithError(
            OVKErrorWithCodeAndUserInfo(kOVKErrorPermissionNotModifiable, {{std::string(kOVKPWFeatureErrorKey), Value(*set.feature)}}));
        return;
    }
    feature->setPermission(*set.permission);
    OVKUsageStatistics::logDidModifyPermission();
    NotificationCenter::defaultCenter()->post(std::string(OVKStudentPermissionsDidChangeNotificationName));
    endOperationWithResultObject(Value());
}
