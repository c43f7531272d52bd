#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKFetchStagedAdHocIdentityCertificateRequest: the certificate of the staged ad-hoc
// identity; none when none is staged.
class LRNFetchStagedAdHocIdentityCertificateOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchStagedAdHocIdentityCertificateOperation";

    static std::shared_ptr<LRNFetchStagedAdHocIdentityCertificateOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
