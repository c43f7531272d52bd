#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKFetchInstructorEndpointRequest: the listener endpoint of the teacher app's extension,
// from the shared LRNInstructorExtensionProxy (an OVKFetchInstructorEndpointResultObject), or the
// proxy's error. A cancel ends it at once with the task layer's 404.
class LRNFetchInstructorEndpointOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchInstructorEndpointOperation";

    static std::shared_ptr<LRNFetchInstructorEndpointOperation> make(std::shared_ptr<Object> request,
                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
