#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFLeaveControlGroupRequest in two stages: the first leave tombstones the class's record
// (and the class's connected teachers hear that the student is no longer enrolled), a leave of a
// tombstoned class removes the record for good. A managed class is refused with product-domain 5:
// leaving it would change nothing the student can see. Needs a logged-in user; local clients only.
class LRNLeaveControlGroupOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNLeaveControlGroupOperation";
    static constexpr std::int64_t kManagedClassErrorCode = 5;

    static std::shared_ptr<LRNLeaveControlGroupOperation> make(std::shared_ptr<Object> request,
                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // Task-layer 2: "request", then "request.groupIdentifier".
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }
    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
