#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKUser.h"

// One teacher's invitation to one class, from its arrival over the teacher's invitation session to
// the stored enrollment. The invitation-session manager makes it for an OVKInviteToCourseRequest
// and keeps it as the class's live invitation; it is never served through the request dispatch.
//
// It announces the invitation inside the daemon, waits for the student to accept with the code
// the teacher shows (acceptInvitationWithPin(), from a local client through the manager), sends
// the acceptance to the teacher, and on the teacher's success stores an ad-hoc enrollment record
// for the class; only then is success announced. A wrong code or a refusal is announced (with no
// text for a reason not known here) and the invitation stays open for another try. The teacher's answers count only once the student has
// accepted. While accepted, the teacher's address is held without beacons (once, however often
// the student accepts). Every end announces the invitation as lost. A cancel deletes the student
// picture this operation stored and ends with the task layer's 404.
class LRNInviteToCourseOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNInviteToCourseOperation";

    static std::shared_ptr<LRNInviteToCourseOperation> make(std::shared_ptr<Object> request,
                                                            std::shared_ptr<const LRNTaskOperationContext> context,
                                                            std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, the class (product-domain 2, "request"), then task-layer 2 for
    // "request.invitation" and its course identifier, course name and teacher's name (an empty name
    // is missing).
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    const OVKCourseInvitation& invitation() const;

    // The student accepts with `pin` and the student's information (the ad-hoc configuration's
    // student keys). Main thread, while the operation is live.
    void acceptInvitationWithPin(const std::string& pin, const Value::Dictionary& studentInformation);
    bool didAcceptInvitation() const { return mDidAcceptInvitation; }

    // The teacher's answer to an acceptance.
    void processNotificationWithName(const std::string& name, const Value::Dictionary& userInfo) override;

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;
    void operationDidFinish() override;
    // After a cancel: the picture this operation stored deleted, and the end with the task layer's 404.
    void cancelIfNeeded() override;

private:
    using LRNTaskOperation::LRNTaskOperation;
    void teacherDidAnswer(const std::string& name, const Value::Dictionary& userInfo);
    // Stores the class's record; success is announced once it is stored, failure when it is not.
    void joinCourse();
    void announceFailure(const std::string& reason);
    std::string courseIdentifierString() const;

    // Main thread only.
    std::shared_ptr<OVKUser> mStudentUser;
    bool mDidAcceptInvitation = false;
    bool mHoldsConnectAssertion = false;
    // The student pictures this operation stored; only these are ever deleted by it.
    std::optional<std::string> mStoredStudentImageIdentifier;
};
