#include "platform/orvellakit/product/OVKFileRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKDownloadResourcesRequest> downloadResourcesRequestRegistration;
const ClassRegistration<OVKDownloadResourcesResultObject> downloadResourcesResultRegistration;
const ClassRegistration<OVKFileItem> fileItemRegistration;
const ClassRegistration<OVKOpenFilesRequest> openFilesRequestRegistration;

}  // namespace
