#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class GVFControlGroupIdentifier;
class LRNEnrollmentViewController;

// The enrollment sheet's owner: told the class, the student's information and the code when the
// student taps "Add".
class LRNEnrollmentViewControllerDelegate {
public:
    virtual ~LRNEnrollmentViewControllerDelegate() = default;
    virtual void didAcceptInvitationWithCourseIdentifier(LRNEnrollmentViewController& sheet,
                                                         const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                         const Value::Dictionary& studentInformation, const std::string& pin) = 0;
};
