#pragma once

#include <memory>
#include <string_view>

#include "daemon/configuration/LRNClassMemberOperation.h"

// Serves OVKSetUserPropertiesRequest: changes any of a class member's names, picture and user
// source, saves the class's record and tells subscribed teachers what changed. Sent by the
// settings pane and run by the contact-card sync: local clients only. A managed class is refused.
class LRNSetUserPropertiesOperation final : public LRNClassMemberOperation {
public:
    static constexpr std::string_view kClassName = "LRNSetUserPropertiesOperation";

    static std::shared_ptr<LRNSetUserPropertiesOperation> make(std::shared_ptr<Object> request,
                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class, "request.userIdentifier", "request.courseIdentifier" (each
    // product-domain 2); then each given field of its kind: a name a string, the picture data,
    // each or the null value.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNClassMemberOperation::LRNClassMemberOperation;
};
