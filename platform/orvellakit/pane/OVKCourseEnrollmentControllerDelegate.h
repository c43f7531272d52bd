#pragma once

#include <string>

class OVKCourseEnrollmentController;

// What the enrollment controller tells its owner, on the main thread.
class OVKCourseEnrollmentControllerDelegate {
public:
    virtual ~OVKCourseEnrollmentControllerDelegate() = default;
    virtual void enrollmentControllerDidUpdateCourses(OVKCourseEnrollmentController& controller) = 0;
    virtual void enrollmentControllerDidUpdateActiveCourses(OVKCourseEnrollmentController& controller) = 0;
    virtual void enrollmentControllerDidUpdateInvitations(OVKCourseEnrollmentController& controller) = 0;
    // A teacher turned down the acceptance of the invitation of the class with this identifier
    // string, for this reason.
    virtual void invitationWithIdentifierDidFail(OVKCourseEnrollmentController& controller, const std::string& identifier,
                                                 const std::string& localizedReason) = 0;
};
