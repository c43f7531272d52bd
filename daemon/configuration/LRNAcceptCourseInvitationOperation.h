#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"

class LRNShowUserNotificationOperation;

// Serves OVKAcceptCourseInvitationRequest: hands the student's acceptance of a class's live
// invitation to that invitation, with the code the request carries or, without one, the code the
// student types into the "Enroll" alert. It ends once the acceptance is handed on (the teacher's
// answer comes later, through a browse request's notifications). The student information is the
// request's or, without it, the ad-hoc configuration's default; it needs a display, given or
// family name. A cancel withdraws the alert, and an answer that comes after the operation ended
// does nothing. Local clients only.
class LRNAcceptCourseInvitationOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNAcceptCourseInvitationOperation";
    // Alert level 3, plain, with the first text field hiding what is typed.
    static constexpr std::uint64_t kPinAlertFlags = 0x10003;

    static std::shared_ptr<LRNAcceptCourseInvitationOperation> make(std::shared_ptr<Object> request,
                                                                    std::shared_ptr<const LRNTaskOperationContext> context,
                                                                    std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (product-domain 2, "request"), then "request.courseIdentifier"
    // (task-layer 2).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    bool requireLocalSession() const override { return true; }

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    // After a cancel: the alert withdrawn.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    void promptOperationDidFinish(const LRNShowUserNotificationOperation& prompt);

    // Chosen by the body, for the answer of the alert. Main thread only.
    Value::Dictionary mStudentInformation;
    std::shared_ptr<LRNShowUserNotificationOperation> mPromptOperation;
};
