#include "platform/orvellakit/product/OVKActiveInstructorsRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKFetchActiveInstructorsRequest> fetchRequestRegistration;
const ClassRegistration<OVKFetchActiveInstructorsResultObject> fetchResultRegistration;

}  // namespace
