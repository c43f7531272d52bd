#include "platform/orvellakit/product/OVKDaemonRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKEmptyRequest> emptyRequestRegistration;
const ClassRegistration<OVKFetchStudentDaemonStateRequest> fetchStateRequestRegistration;
const ClassRegistration<OVKFetchStudentDaemonStateResultObject> fetchStateResultRegistration;

}  // namespace
