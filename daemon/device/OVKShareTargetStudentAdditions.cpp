#include "daemon/device/OVKShareTargetStudentAdditions.h"

std::shared_ptr<OVKShareTarget> lrn_shareTargetWithInstructor(const OVKInstructor& instructor)
{
    auto target = std::make_shared<OVKShareTarget>();
    if (instructor.sessionIdentifier) {
        target->courseIdentifier = instructor.sessionIdentifier->groupIdentifier();
        target->identifier = instructor.sessionIdentifier->stringValue();
    }
    target->type = "instructor";
    target->displayName = instructor.displayName;
    target->secondaryName = instructor.courseName;
    target->iconImageData = instructor.imageData;
    target->group = false;
    target->course = false;
    target->instructor = true;
    target->supportsFileURLs = true;
    return target;
}
