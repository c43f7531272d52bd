#include "platform/orvellakit/product/OVKCourseInvitation.h"

#include "platform/foundation/ClassRegistry.h"

namespace {
const ClassRegistration<OVKCourseInvitation> registration;
}  // namespace
