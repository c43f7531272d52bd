#pragma once

#include <memory>
#include <string_view>

#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYTaskSession.h"

// Turns one teacher's session into the OVKInstructor that clients are told of: the session's
// identifier, the teacher's identifier and name, the class's name and the teacher's picture. It
// ends with that instructor as its result object, or with OVK 14 when the session has no
// identifier or the student no record of its class, or with RLY 404 when cancelled while the
// picture was fetched. A picture that cannot be had is logged and left out.
//
// The session's identifier is the one the daemon recorded for the session's transport (the
// browser's for a teacher's session), never what the teacher's client says of itself, so that the
// instructor names the session that notifications sent to it reach.
//
// It may be started on any thread; its work runs on the main thread.
class LRNGenerateInstructorOperation final : public RLYOperation {
public:
    static constexpr std::string_view kClassName = "LRNGenerateInstructorOperation";

    LRNGenerateInstructorOperation(std::shared_ptr<const OVKUser> instructorUser, std::shared_ptr<RLYTaskSession> session,
                                   std::shared_ptr<const GVFControlSessionIdentifier> sessionIdentifier);

    const std::shared_ptr<const OVKUser>& instructorUser() const { return mInstructorUser; }
    const std::shared_ptr<RLYTaskSession>& session() const { return mSession; }
    const std::shared_ptr<const GVFControlSessionIdentifier>& sessionIdentifier() const { return mSessionIdentifier; }

    bool isAsynchronous() const override { return true; }
    std::string_view className() const override { return kClassName; }

protected:
    void main() override;

private:
    // Main thread.
    void makeInstructor();

    const std::shared_ptr<const OVKUser> mInstructorUser;
    const std::shared_ptr<RLYTaskSession> mSession;
    const std::shared_ptr<const GVFControlSessionIdentifier> mSessionIdentifier;
};
