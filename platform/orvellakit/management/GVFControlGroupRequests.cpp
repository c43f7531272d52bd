#include "platform/orvellakit/management/GVFControlGroupRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFLeaveControlGroupRequest> leaveRequestRegistration;
const ClassRegistration<GVFFetchControlGroupIdentifiersRequest> fetchRequestRegistration;
const ClassRegistration<GVFFetchControlGroupIdentifiersResultObject> fetchResultRegistration;

}  // namespace
