#include "platform/orvellakit/product/OVKCourse.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKCourse> registration;

}  // namespace
