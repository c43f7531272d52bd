#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKFetchResourceRequest: one resource through the shared server resource cache, its
// bytes as the result and the cache's error unchanged otherwise. No consent, no exclusivity, no
// logged-in user needed. A cancel ends it at once with the task layer's 404; a download under way
// goes on for the cache.
class LRNFetchResourceOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchResourceOperation";

    static std::shared_ptr<LRNFetchResourceOperation> make(std::shared_ptr<Object> request,
                                                           std::shared_ptr<const LRNTaskOperationContext> context,
                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request"); no field is required.
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
