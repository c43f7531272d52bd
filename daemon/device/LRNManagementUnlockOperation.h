#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves GVFManagementUnlockRequest: lifts the teacher's lock of the device. The consent gate
// makes one too, so that the student can see a prompt on a device the teacher has locked.
//
// The teacher's lock itself is not there yet, so this operation cannot lift it: it ends with
// kTeacherLockCannotBeLiftedErrorCode (device-management domain) rather than claim an unlock that
// did not happen. The consent gate then fails as for any failed unlock.
class LRNManagementUnlockOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNManagementUnlockOperation";
    static constexpr std::int64_t kTeacherLockCannotBeLiftedErrorCode = 1;

    static std::shared_ptr<LRNManagementUnlockOperation> make(std::shared_ptr<Object> request,
                                                              std::shared_ptr<const LRNTaskOperationContext> context,
                                                              std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (task-layer 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
