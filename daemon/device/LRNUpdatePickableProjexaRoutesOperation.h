#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFUpdatePickableProjexaRoutesRequest: starts, or extends, the device model's short
// browse of the media routes and ends at once with no result; the routes found reach the teacher
// as the device property `availableProjexaRoutes`. Asks nothing; needs no logged-in user.
class LRNUpdatePickableProjexaRoutesOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNUpdatePickableProjexaRoutesOperation";

    static std::shared_ptr<LRNUpdatePickableProjexaRoutesOperation> make(std::shared_ptr<Object> request,
                                                                         std::shared_ptr<const LRNTaskOperationContext> context,
                                                                         std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
