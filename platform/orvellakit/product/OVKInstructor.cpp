/*
 * Registers OVKInstructor through one file-local object, constructed during static initialisation.
 */
#include "platform/orvellakit/product/OVKInstructor.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKInstructor> instructorRegistration;

}  // namespace
