#include "daemon/configuration/LRNFetchCoursePermissionsOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNPWFeature.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNScreenObserveFeature.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/PWConstants.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchCoursePermissionsOperation, OVKFetchCoursePermissionsRequest> registration{
    GVFControlGroupIdentifier::kClassName};

constexpr std::int64_t kOVKErrorNoSuchItem = 12;

}  // namespace

std::shared_ptr<LRNFetchCoursePermissionsOperation> LRNFetchCoursePermissionsOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchCoursePermissionsOperation>(
        new LRNFetchCoursePermissionsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchCoursePermissionsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchCoursePermissionsRequest>(request, RequestFamily::Product, error);
}

std::shared_ptr<LRNFeature> LRNFetchCoursePermissionsOperation::featureWithPWFeature(std::string_view PWFeature,
                                                                                    const RecordPtr& enrollmentRecord)
{
    if (PWFeature == PWFeatureOrvellaScreenObservationAllowed) return std::make_shared<LRNScreenObserveFeature>(enrollmentRecord);
    return std::make_shared<LRNPWFeature>(std::string(PWFeature), enrollmentRecord);
}

LRNFetchCoursePermissionsOperation::PermissionsByFeature LRNFetchCoursePermissionsOperation::permissionsByFeatureForEnrollmentRecord(
    const RecordPtr& enrollmentRecord)
{
    PermissionsByFeature permissions;
    for (std::string_view name : OVKAllOrvellaPWFeatures()) {
        const std::shared_ptr<LRNFeature> feature = featureWithPWFeature(name, enrollmentRecord);
        auto result = std::make_shared<OVKFeaturePermissionResultObject>();
        result->permission = feature->permission();
        result->modifiable = feature->isModifiable();
        permissions.emplace(std::string(name), std::move(result));
    }
    return permissions;
}

ErrorPtr LRNFetchCoursePermissionsOperation::unknownCourseError(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier)
{
    return OVKErrorWithCodeAndUserInfo(kOVKErrorNoSuchItem, {{std::string(kOVKItemNameErrorKey),
                                                              Value(courseIdentifier ? courseIdentifier->stringValue() : "<nil>")}});
}

void LRNFetchCoursePermissionsOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& fetch = static_cast<const OVKFetchCoursePermissionsRequest&>(*request);
    const std::shared_ptr<LRNConfigurationManager> manager = LRNConfigurationManager::sharedManager();
    RecordPtr record;
    if (fetch.courseIdentifier) {
        record = manager->enrollmentRecordWithIdentifier(fetch.courseIdentifier);
        if (!record) {
            endOperationWithError(unknownCourseError(fetch.courseIdentifier));
            return;
        }
    } else {
        // Any class that is not hidden will do; one the student is still in comes first, so that
        // the answer does not depend on the order of the table.
        for (const auto& candidate : manager->groupEnrollmentRecords()) {
            if (candidate->isHidden()) continue;
            if (!record || (record->isTombstoned() && !candidate->isTombstoned())) record = candidate;
        }
    }
    auto result = std::make_shared<OVKFetchCoursePermissionsResultObject>();
    result->permissionsByFeature = permissionsByFeatureForEnrollmentRecord(record);
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
