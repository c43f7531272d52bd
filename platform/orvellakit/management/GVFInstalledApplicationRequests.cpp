#include "platform/orvellakit/management/GVFInstalledApplicationRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFInstalledApplication> installedApplicationRegistration;
const ClassRegistration<GVFFetchInstalledApplicationsRequest> fetchInstalledApplicationsRequestRegistration;
const ClassRegistration<GVFFetchInstalledApplicationsResultObject> fetchInstalledApplicationsResultRegistration;

}  // namespace
