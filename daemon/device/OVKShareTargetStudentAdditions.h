#pragma once

#include <memory>

#include "platform/orvellakit/product/OVKInstructor.h"
#include "platform/orvellakit/product/OVKShareRequests.h"

// The share target of a teacher in touch: an "instructor" target of the teacher's class and
// session, named by the teacher with the class's name beneath, that takes files too.
std::shared_ptr<OVKShareTarget> lrn_shareTargetWithInstructor(const OVKInstructor& instructor);
