/*
 * Registers the endpoint request and its result object, each through its own file-local static
 * object.
 */
#include "platform/orvellakit/product/OVKInstructorEndpointRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKFetchInstructorEndpointRequest> fetchRequestRegistration;
const ClassRegistration<OVKFetchInstructorEndpointResultObject> fetchResultRegistration;

}  // namespace
