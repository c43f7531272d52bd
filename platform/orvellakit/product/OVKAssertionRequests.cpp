#include "platform/orvellakit/product/OVKAssertionRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKConnectWithoutBeaconAssertionRequest> connectWithoutBeaconRegistration;
const ClassRegistration<OVKStudentDaemonActivityAssertionRequest> activityRegistration;

}  // namespace
