#pragma once

#include <memory>
#include <string_view>

#include "daemon/configuration/LRNClassMemberOperation.h"

// Serves OVKSetUserImageRequest: stores a new picture for a class member, or clears it without
// data, saves the class's record, tells subscribed teachers and answers the picture's identifier.
// A teacher's session changes its own class only; a managed class is refused.
class LRNSetUserImageOperation final : public LRNClassMemberOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetUserImageOperation";

    static std::shared_ptr<LRNSetUserImageOperation> make(std::shared_ptr<Object> request,
                                                          std::shared_ptr<const LRNTaskOperationContext> context,
                                                          std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class, "request.courseIdentifier", "request.userIdentifier" (each
    // product-domain 2).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNClassMemberOperation::LRNClassMemberOperation;
};
