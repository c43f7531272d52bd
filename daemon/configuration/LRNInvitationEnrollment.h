#pragma once

#include <functional>
#include <memory>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "platform/foundation/Error.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKUser.h"

class Certificate;

// What joining a class from an invitation makes of it, for both ways of joining: a teacher's
// invitation accepted with the code, and an invitation a local client hands over.
class LRNInvitationEnrollment {
public:
    using PersistentIDs = LRNControlGroupEnrollmentRecord::PersistentIDs;

    // Adds each of the invitation's anchor certificates, in order, to the daemon's access group of
    // the credential store; answers the persistent identifiers of those added. `didFail` hears each
    // certificate that was not added (it is skipped).
    static PersistentIDs addAnchorCertificates(const OVKCourseInvitation& invitation,
                                               const std::function<void(const Certificate&)>& didFail);
    // The invitation's teacher: the organization's identifier, the teacher's name and, when the
    // invitation has one, the teacher's picture, stored in the picture store first. nullptr, with
    // the store's error, when the picture cannot be stored.
    static std::shared_ptr<OVKUser> makeInstructor(const OVKCourseInvitation& invitation, ErrorPtr* error);
    // The ad-hoc record of the invitation's class: live, unmanaged and visible.
    static std::shared_ptr<LRNControlGroupEnrollmentRecord> makeRecord(const OVKCourseInvitation& invitation,
                                                                       const std::shared_ptr<OVKUser>& instructor,
                                                                       PersistentIDs anchorPersistentIDs,
                                                                       std::shared_ptr<OVKUser> student);
};
