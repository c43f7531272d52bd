#include "platform/orvellakit/product/OVKApplicationRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKApplication> applicationRegistration;
const ClassRegistration<OVKFetchApplicationsRequest> fetchApplicationsRequestRegistration;
const ClassRegistration<OVKFetchApplicationsResultObject> fetchApplicationsResultRegistration;

}  // namespace
