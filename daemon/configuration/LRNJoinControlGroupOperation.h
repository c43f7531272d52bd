#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// Serves OVKJoinControlGroupRequest: stores an ad-hoc enrollment record made from an invitation the
// client holds, in place of any record of that class (a class left before becomes live again).
// The student is the ad-hoc configuration's default student information, which must have a
// display name, with the class's own student identifier; the teacher is the invitation's teacher
// under the organization's identifier; the invitation's anchor certificates go to the credential
// store. Needs a logged-in user; local clients only.
class LRNJoinControlGroupOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNJoinControlGroupOperation";

    static std::shared_ptr<LRNJoinControlGroupOperation> make(std::shared_ptr<Object> request,
                                                              std::shared_ptr<const LRNTaskOperationContext> context,
                                                              std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // Task-layer 2 throughout: "request", then "request.invitation" and its course identifier,
    // course name, teacher's name and anchor certificates (at least one).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLoggedInUser() const override { return true; }
    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;
};
