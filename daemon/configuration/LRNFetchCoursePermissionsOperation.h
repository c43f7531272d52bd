#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNFeature.h"
#include "daemon/core/LRNTaskOperation.h"

class OVKFeaturePermissionResultObject;

// Serves OVKFetchCoursePermissionsRequest: the permission of every product feature, and whether
// the student may change it, for the request's class; without one for a class the student is in
// (a visible one first), or device-wide when there is none.
class LRNFetchCoursePermissionsOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchCoursePermissionsOperation";
    using RecordPtr = std::shared_ptr<const LRNControlGroupEnrollmentRecord>;
    using PermissionsByFeature = std::map<std::string, std::shared_ptr<OVKFeaturePermissionResultObject>, std::less<>>;

    static std::shared_ptr<LRNFetchCoursePermissionsOperation> make(std::shared_ptr<Object> request,
                                                                    std::shared_ptr<const LRNTaskOperationContext> context,
                                                                    std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // The feature object of a product feature for a class (none: device-wide): screen observation
    // has its own, the others are profile settings.
    static std::shared_ptr<LRNFeature> featureWithPWFeature(std::string_view PWFeature, const RecordPtr& enrollmentRecord);
    static PermissionsByFeature permissionsByFeatureForEnrollmentRecord(const RecordPtr& enrollmentRecord);
    // OVK 12 {"kOVKItemNameErrorKey": the identifier's string, or "<nil>"}.
    static ErrorPtr unknownCourseError(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
