#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKFetchCoursesRequest: a course for each class the student is in (neither tombstoned
// nor hidden), with its name, description, the student and the teachers.
class LRNFetchCoursesOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchCoursesOperation";

    static std::shared_ptr<LRNFetchCoursesOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
