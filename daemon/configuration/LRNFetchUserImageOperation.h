#pragma once

#include <memory>
#include <string_view>

#include "daemon/configuration/LRNClassMemberOperation.h"

// Serves OVKFetchUserImageRequest: a class member's picture, from its picture URL through the
// server resource cache or from the picture store. Sent by the settings pane: local clients only.
// A cancel ends it at once with the task layer's 404, without waiting for a download under way.
class LRNFetchUserImageOperation final : public LRNClassMemberOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchUserImageOperation";

    static std::shared_ptr<LRNFetchUserImageOperation> make(std::shared_ptr<Object> request,
                                                            std::shared_ptr<const LRNTaskOperationContext> context,
                                                            std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class, "request.courseIdentifier", "request.userIdentifier" (each
    // product-domain 2).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void cancelIfNeeded() override;

private:
    using LRNClassMemberOperation::LRNClassMemberOperation;
};
