#pragma once

#include "platform/foundation/Value.h"

class LRNStudentInformationViewController;

// Told of every change of the name the student chose in the name editor. Optional: the default
// does nothing.
class LRNStudentInformationViewControllerDelegate {
public:
    virtual ~LRNStudentInformationViewControllerDelegate() = default;
    virtual void studentInformationDidChange(LRNStudentInformationViewController&, const Value::Dictionary& /*studentInformation*/) {}
};
