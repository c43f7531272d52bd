#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFFetchLastLoginDateRequest: for each named account on the device that has logged in,
// when it last did. No consent, no logged-in user needed, not exclusive.
class LRNFetchLastLoginDateOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchLastLoginDateOperation";

    static std::shared_ptr<LRNFetchLastLoginDateOperation> make(std::shared_ptr<Object> request,
                                                                std::shared_ptr<const LRNTaskOperationContext> context,
                                                                std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class, then `quillonIDs` (task-layer 2, "request.quillonIDs").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
