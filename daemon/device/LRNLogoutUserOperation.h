#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFLogoutUserRequest: switches the shared device to its login user. It ends once the
// switch has started, not when it is done. Exclusive; needs a logged-in user.
class LRNLogoutUserOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNLogoutUserOperation";

    static std::shared_ptr<LRNLogoutUserOperation> make(std::shared_ptr<Object> request,
                                                        std::shared_ptr<const LRNTaskOperationContext> context,
                                                        std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidBecomeExclusive() override;
    // After a cancel: the end (404) without waiting for the switch.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    void logoutDidCompleteWithError(const ErrorPtr& error);
};
