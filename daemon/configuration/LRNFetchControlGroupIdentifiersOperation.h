#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFFetchControlGroupIdentifiersRequest: the identifier of every class the device is
// enrolled in, the built-in local classes included.
class LRNFetchControlGroupIdentifiersOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchControlGroupIdentifiersOperation";

    static std::shared_ptr<LRNFetchControlGroupIdentifiersOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (the task layer's 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
