#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFManagementUnlockRequest: lifts the teacher's lock of the device by becoming the
// exclusive operation, which cancels the lock that holds the device; it ends with no result once
// its turn has come, so by then the lock has ended and the device model has left the state
// "locked by the teacher". The consent gate makes one too, so that the student can see a prompt
// on a device the teacher has locked.
//
// Superseded by a newer exclusive request before its turn, it ends with the task layer's 404.
class LRNManagementUnlockOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNManagementUnlockOperation";

    static std::shared_ptr<LRNManagementUnlockOperation> make(std::shared_ptr<Object> request,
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
