#pragma once

#include <memory>
#include <string_view>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNTaskOperation.h"

// Serves OVKSetCoursePermissionRequest: stores the student's choice for one product feature, for
// the request's class or device-wide (the feature decides which), when the student may change it,
// and tells every session that the permissions changed. Local clients only: a teacher could
// otherwise allow itself what the student has to be asked for.
class LRNSetCoursePermissionOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetCoursePermissionOperation";

    static std::shared_ptr<LRNSetCoursePermissionOperation> make(std::shared_ptr<Object> request,
                                                                 std::shared_ptr<const LRNTaskOperationContext> context,
                                                                 std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (product-domain 2, "request"), then the task layer's 2 for
    // "request.feature" and "request.permission".
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    void updatePermissionForEnrollmentRecord(const std::shared_ptr<const LRNControlGroupEnrollmentRecord>& enrollmentRecord);
};
