#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFStopAppLockRequest: becomes the device's exclusive operation, which cancels the app
// lock that holds the device. Its turn comes once that lock has let go (the restriction removed
// and the single-app mode over, or its time-out), and it ends then with no result.
class LRNStopAppLockOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNStopAppLockOperation";

    static std::shared_ptr<LRNStopAppLockOperation> make(std::shared_ptr<Object> request,
                                                         std::shared_ptr<const LRNTaskOperationContext> context,
                                                         std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidBecomeExclusive() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
