#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKSetCoursePropertiesRequest: renames an ad-hoc class, sets or clears its description,
// or replaces its teachers' certificates (added to the credential store; the replaced ones that
// no class uses any more are removed from it). A teacher's session may edit its own class only;
// local clients may edit any ad-hoc class. Managed classes are never edited here.
class LRNSetCoursePropertiesOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetCoursePropertiesOperation";

    static std::shared_ptr<LRNSetCoursePropertiesOperation> make(std::shared_ptr<Object> request,
                                                                 std::shared_ptr<const LRNTaskOperationContext> context,
                                                                 std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (product-domain 2, "request"), then the task layer's 2 for
    // "request.courseIdentifier", an empty "courseName" and an empty "certificates" array.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
